/*
 * Tests of CXListBox, the colour log list. Each test builds a list and fills it through
 * AppendLine, Fill or AppendFormatted. It then reads the list back through GetItemData,
 * GetLineText, the model and selection model, the context menu, OnCommand, SaveToFile or a
 * screenshot. Item data are two colour bytes followed by the text. Every test runs in its own
 * folder, and EnterFreshFolder unsets the code page variable, so one test's setting does not reach
 * the next.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>

#include <cstdlib>
#include <string>

#include "station/xlistbox.h"
#include "tests/station/qtenvironment.h"
#include "tests/support/testfolder.h"

using testsupport::InTest;
using testsupport::ReadText;

namespace {

// The stored item form is the text colour index plus one, the back colour index plus one, then the
// unchanged text; Item(13, 1, "blue") is the bytes 14, 2 and then "blue".
std::string Item(int tc, int bc, const std::string& text) {
    std::string item;
    item += static_cast<char>(tc + 1);
    item += static_cast<char>(bc + 1);
    item.append(text);
    return item;
}

// Appends count lines "t1", "t2", ... with colours 0 and 1, so line n sits at row n - 1 and reads
// "t<n>".
void Fill(CXListBox& list, int count) {
    for (int i = 1; i <= count; ++i) {
        std::string text = std::to_string(i);
        text.insert(text.begin(), 't');
        list.AppendLine(text, 0, 1);
    }
}

// Adds each row to the selection without clearing rows chosen earlier.
void SelectRows(CXListBox& list, std::initializer_list<int> rows) {
    for (int row : rows) list.selectionModel()->select(list.model()->index(row, 0), QItemSelectionModel::Select);
}

}  // namespace

TEST(CXListBox, AppendLineStoresColoursAndTextUnchanged) {
    // Text colours 16 and -1 fall back to 0, and back colours 16 and -5 fall back to 1. CR and LF
    // each become one space, percent signs are kept as plain text, and bytes above 0x7F pass
    // through unchanged.
    struct Case {
        int tc, bc;
        std::string text;
        std::string item;
        std::string line;
    } cases[] = {
        {0, 1, "plain", Item(0, 1, "plain"), "plain"},
        {13, 1, "blue", Item(13, 1, "blue"), "blue"},
        {15, 1, "cyan", Item(15, 1, "cyan"), "cyan"},
        {16, 1, "too big", Item(0, 1, "too big"), "too big"},
        {-1, 1, "negative", Item(0, 1, "negative"), "negative"},
        {10, 16, "bad back", Item(10, 1, "bad back"), "bad back"},
        {10, -5, "bad back", Item(10, 1, "bad back"), "bad back"},
        {0, 1, "a\r\nb", Item(0, 1, "a  b"), "a  b"},
        {0, 1, "cr\rlf\n", Item(0, 1, "cr lf "), "cr lf "},
        {0, 1, "100%s %d %%", Item(0, 1, "100%s %d %%"), "100%s %d %%"},
        {0, 1, "", Item(0, 1, ""), ""},
        {0, 1, "caf\xE9", Item(0, 1, "caf\xE9"), "caf\xE9"},
    };
    for (const Case& c : cases) {
        CXListBox list;
        // AppendLine returns the new line's row, which is 0 in a fresh list.
        EXPECT_EQ(list.AppendLine(c.text, c.tc, c.bc), 0) << c.text;
        EXPECT_EQ(list.GetItemData(0), c.item) << c.text;
        EXPECT_EQ(list.GetLineText(0), c.line) << c.text;
    }
}

TEST(CXListBox, ShowsTextsConvertedFromTheCodePage) {
    ::setenv("STATION_ANSI_CODEPAGE", "CP1252", 1);
    // With the code page set to CP1252, the view shows the byte 0xE9 decoded as é in UTF-8, while
    // GetLineText still returns the stored byte.
    CXListBox list;
    list.AppendLine("caf\xE9 50%", 0, 1);
    EXPECT_EQ(list.model()->index(0, 0).data().toString(), QString::fromUtf8("caf\xC3\xA9 50%"));
    EXPECT_EQ(list.GetLineText(0), "caf\xE9 50%");
}

TEST(CXListBox, AppendFormattedUsesPrintfRules) {
    CXListBox list;
    // The format follows printf rules with the variadic arguments: 921600u fills %u and "ok" fills
    // %s.
    EXPECT_EQ(list.AppendFormatted(3, 1, "* %u bps %s", 921600u, "ok"), 0);
    EXPECT_EQ(list.GetItemData(0), Item(3, 1, "* 921600 bps ok"));
    const std::string longText(3000, 'z');
    // A 3000-character result is cut to 2047 characters rather than refused.
    list.AppendFormatted(0, 1, "%s", longText.c_str());
    EXPECT_EQ(list.GetLineText(1).size(), 2047u);
}

TEST(CXListBox, LineLimitEmptiesTheListFirst) {
    CXListBox list;
    // Reaching m_nMaxLines does not drop old lines one by one: the next append empties the list,
    // and the new line lands at row 0.
    list.m_nMaxLines = 3;
    Fill(list, 3);
    EXPECT_EQ(list.AppendLine("fourth", 0, 1), 0);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetLineText(0), "fourth");

    CXListBox station;
    station.m_nMaxLines = 10000;
    Fill(station, 10000);
    EXPECT_EQ(station.GetCount(), 10000);
    EXPECT_EQ(station.AppendLine("line 10001", 0, 1), 0);
    EXPECT_EQ(station.GetCount(), 1);
}

TEST(CXListBox, OutOfRoomDropsTheOldestLines) {
    CXListBox list;
    // When the room set by SetCapacity is used up, the oldest lines go. Of 25 lines the first 20
    // are dropped, so t21..t25 stay at rows 0..4, and the new line's row, 5, is returned.
    list.SetCapacity(25);
    Fill(list, 25);
    EXPECT_EQ(list.AppendLine("new", 0, 1), 5);
    EXPECT_EQ(list.GetCount(), 6);
    EXPECT_EQ(list.GetLineText(0), "t21");
    EXPECT_EQ(list.GetLineText(5), "new");

    CXListBox few;
    // With room for 5 lines, four are dropped: t5 stays at row 0 and the new line goes to row 1.
    few.SetCapacity(5);
    Fill(few, 5);
    EXPECT_EQ(few.AppendLine("new", 0, 1), 1);
    EXPECT_EQ(few.GetLineText(0), "t5");

    CXListBox one;
    // With room for one line, the append returns LB_ERR and the old line stays. The list is left
    // with updates enabled.
    one.SetCapacity(1);
    Fill(one, 1);
    EXPECT_EQ(one.AppendLine("new", 0, 1), CXListBox::LB_ERR);
    EXPECT_EQ(one.GetCount(), 1);
    EXPECT_TRUE(one.updatesEnabled());
}

TEST(CXListBox, AppendRemovesTheSelection) {
    CXListBox list;
    Fill(list, 3);
    list.SelectAll();
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 3);
    // Appending clears any selection, here the three rows that SelectAll chose.
    list.AppendLine("x", 0, 1);
    EXPECT_TRUE(list.selectionModel()->selectedRows().isEmpty());
}

TEST(CXListBox, ContextMenuGreying) {
    struct Case {
        int lines;
        std::initializer_list<int> selected;
        bool selectAll, copy, clear, save;
    } cases[] = {
        {0, {}, false, false, false, false},
        {3, {}, true, false, true, true},
        {3, {1}, true, true, true, true},
        {3, {0, 1, 2}, false, true, true, true},
    };
    // Select All is greyed when there are no lines or every line is selected. Copy needs a
    // selection, and Clear and Save need at least one line.
    for (const Case& c : cases) {
        CXListBox list;
        Fill(list, c.lines);
        SelectRows(list, c.selected);
        // The caller owns the returned menu; each action's text and data() value are checked
        // before its enabled state.
        std::unique_ptr<QMenu> menu = list.CreateContextMenu();
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 5);
        EXPECT_EQ(actions[0]->text(), "Select &All");
        EXPECT_EQ(actions[0]->data().toInt(), 3073);
        EXPECT_EQ(actions[1]->text(), "&Copy");
        EXPECT_EQ(actions[1]->data().toInt(), 769);
        EXPECT_EQ(actions[2]->text(), "C&lear");
        EXPECT_EQ(actions[2]->data().toInt(), 771);
        EXPECT_TRUE(actions[3]->isSeparator());
        EXPECT_EQ(actions[4]->text(), "&Save...");
        EXPECT_EQ(actions[4]->data().toInt(), 3074);
        EXPECT_EQ(actions[0]->isEnabled(), c.selectAll) << c.lines;
        EXPECT_EQ(actions[1]->isEnabled(), c.copy) << c.lines;
        EXPECT_EQ(actions[2]->isEnabled(), c.clear) << c.lines;
        EXPECT_EQ(actions[4]->isEnabled(), c.save) << c.lines;
    }
}

TEST(CXListBox, CopyPutsTheSelectedTextsOnTheClipboard) {
    CXListBox list;
    Fill(list, 6);
    // Rows are selected as 4 then 1, yet the clipboard gets them in row order, t2 before t5, each
    // followed by CR LF.
    SelectRows(list, {4, 1});
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(list.OnCommand(CXListBox::ID_MENU_COPY));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "t2\r\nt5\r\n");

    list.clearSelection();
    // With nothing selected, CopySelected leaves the clipboard as it was.
    QGuiApplication::clipboard()->setText("before");
    list.CopySelected();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST(CXListBox, CommandsSelectAllAndClear) {
    CXListBox list;
    Fill(list, 4);
    EXPECT_TRUE(list.OnCommand(CXListBox::ID_EDIT_SELECT_ALL));
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 4);
    EXPECT_TRUE(list.OnCommand(CXListBox::ID_EDIT_CLEAR));
    EXPECT_EQ(list.GetCount(), 0);
    // Clear also resets m_nMaxWidth to 0.
    EXPECT_EQ(list.m_nMaxWidth, 0);
    // An id the list does not handle makes OnCommand return false.
    EXPECT_FALSE(list.OnCommand(1));
}

TEST(CXListBox, SaveWritesEveryLineWithoutColours) {
    CXListBox list;
    list.AppendLine("first", 10, 1);
    list.AppendLine("", 0, 1);
    list.AppendLine("50% \xE9", 3, 1);
    // Only row 0 is selected, but SaveToFile writes every line.
    SelectRows(list, {0});
    const std::string path = InTest("log.txt");
    // The longer old content shows that saving replaces the whole file instead of overwriting its
    // start.
    testsupport::WriteText(path, "old content that is longer than the new one");
    ASSERT_TRUE(list.SaveToFile(path));
    // Each line is written as its text bytes plus CR LF, without the two colour bytes. The empty
    // line becomes a bare CR LF, and 0xE9 is written unconverted.
    EXPECT_EQ(ReadText(path), "first\r\n\r\n50% \xE9\r\n");
    // A path whose folder does not exist makes SaveToFile return false.
    EXPECT_FALSE(list.SaveToFile(InTest("missing/folder/log.txt")));
}

TEST(CXListBox, TabStopsFollowTheTabSize) {
    CXListBox list;
    // By default stop i is 56 * (i + 1): 56 for the first stop and 5600 for the hundredth.
    EXPECT_EQ(list.m_nTabStops[0], 56);
    EXPECT_EQ(list.m_nTabStops[99], 5600);
    list.SetTabSize(2);
    ASSERT_GT(list.m_nDigitWidth, 0);
    // After SetTabSize(2), stop i is (i + 1) * 2 digit widths, so index 99 is 200 digit widths.
    EXPECT_EQ(list.m_nTabStops[0], list.m_nDigitWidth * 2);
    EXPECT_EQ(list.m_nTabStops[99], 100 * list.m_nDigitWidth * 2);
}

TEST(CXListBox, SetFontFitsTheItemHeight) {
    CXListBox list;
    QFont font;
    font.setPixelSize(20);
    list.SetFont(font, true);
    // The item height follows the font's metrics height, not its pixel size.
    EXPECT_EQ(list.ItemHeight(), QFontMetrics(font).height());
}

TEST(CXListBox, DrawsLineColoursAndAClippedGutter) {
    CXListBox list;
    list.resize(300, 200);
    list.m_bLineNumbers = 1;
    list.m_nGutterDigits = 2;
    // The gutter is as wide as "99" in the list font plus 6 pixels, for the two digits set in
    // m_nGutterDigits.
    EXPECT_EQ(list.GutterWidth(), QFontMetrics(list.font()).horizontalAdvance("99") + 6);
    for (int i = 1; i <= 99; ++i) list.AppendLine("WWWW", 0, 1);
    // Rows 99 and 100 carry text colours 10 and 16. Colour 16 falls back to 0, so the checks
    // expect red and white in row 99 and black without red in row 100.
    list.AppendLine("WWWWWWWW", 10, 1);
    list.AppendLine("WWWWWWWW", 16, 1);
    list.show();
    const QImage shot = stationtest::SaveScreenshot(list, "loglist");
    list.hide();
    const QModelIndex red = list.model()->index(99, 0);
    const QModelIndex black = list.model()->index(100, 0);
    // visualRect is in viewport coordinates; adding the viewport's position maps it onto the
    // widget screenshot.
    const QRect redRow = list.visualRect(red).translated(list.viewport()->pos());
    const QRect blackRow = list.visualRect(black).translated(list.viewport()->pos());
    ASSERT_TRUE(redRow.isValid());
    const int gutter = list.GutterWidth();
    // The text areas start past the gutter, so gutter pixels are not counted as line colours.
    const QRect redText(redRow.left() + gutter, redRow.top(), redRow.width() - gutter, redRow.height());
    const QRect blackText(blackRow.left() + gutter, blackRow.top(), blackRow.width() - gutter, blackRow.height());
    EXPECT_TRUE(stationtest::HasPixel(shot, redText, QColor(255, 0, 0)));
    EXPECT_TRUE(stationtest::HasPixel(shot, redText, QColor(255, 255, 255)));
    EXPECT_TRUE(stationtest::HasPixel(shot, blackText, QColor(0, 0, 0)));
    EXPECT_FALSE(stationtest::HasPixel(shot, blackText, QColor(255, 0, 0)));
    // "100" does not fit two digits: it is cut at the gutter's inset, so its first two pixel
    // columns keep the gutter colour.
    const QRect edge(redRow.left(), redRow.top(), 2, redRow.height());
    for (int y = edge.top(); y <= edge.bottom(); ++y) {
        for (int x = edge.left(); x <= edge.right(); ++x)
            EXPECT_EQ(shot.pixelColor(x, y).rgb(), QColor(245, 245, 245).rgb()) << x << "," << y;
    }
    // After the appends and the paint, m_nMaxWidth is above 0.
    EXPECT_GT(list.m_nMaxWidth, 0);
}
