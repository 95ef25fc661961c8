/*
 * Keeps each log line as one string: the first two characters hold the text and background colour
 * indexes plus one, and the text follows with line breaks turned to spaces. AppendLine builds that
 * string and clears the list when the line limit is reached. It adds the string through the model,
 * drops the oldest lines when the capacity is hit, and scrolls the new row to the top. The
 * delegate paints each row from the same string and grows m_nMaxWidth as wider rows are drawn, and
 * sizeHint reads that width back. The context menu and OnCommand share SelectAll, CopySelected,
 * ResetContent and SaveAs, and copying and saving both strip the colour characters and end each
 * line with CR LF.
 */
#include "station/xlistbox.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextOption>

#include <cstdarg>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/fileutil.h"
#include "platform/textformat.h"
#include "station/ansitext.h"
#include "station/clipboardtext.h"
#include "station/waitcursor.h"

namespace {

// Indexed by an item's colour characters after IndexOf; Colour keeps every lookup inside these
// kColourCount entries.
constexpr QRgb kColourTable[CXListBox::kColourCount] = {
    qRgb(0, 0, 0),       qRgb(255, 255, 255), qRgb(128, 0, 0),   qRgb(0, 128, 0),
    qRgb(128, 128, 0),   qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128),
    qRgb(192, 192, 192), qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),
    qRgb(255, 255, 0),   qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255),
};

// Station lines are drawn on white; a background index outside the table falls back to it.
constexpr int kWhite = 1;
// AppendFormatted reads at most this many characters of the format string.
constexpr size_t kFormatChars = 1023;
// Passed to plat::VFormat together with the format and its arguments.
constexpr size_t kFormattedChars = 2047;
// Pixels between the left of the text area, after any gutter, and the first character.
constexpr int kTextInset = 2;
// Added to the width of the measured nines in GutterWidth.
constexpr int kGutterPadding = 6;
// Left and right inset of the line number inside the gutter.
constexpr int kGutterInset = 2;
// The most lines RecoverRoom drops from the top when the model is full.
constexpr int kDropOnNoRoom = 20;

// Colour index stored in an item character (index + 1).
int IndexOf(char c) { return static_cast<unsigned char>(c) - 1; }

}  // namespace

// Holds the items in row order and wraps every change in begin/end calls so the view sees inserts,
// removes and resets; m_capacity 0 means Add never refuses.
class CXListBox::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // A flat list: only the invisible root has rows.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_items.size());
    }
    // Only DisplayRole carries data: the text without its colour characters, converted by
    // corvel::FromAnsi.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !Valid(index.row())) return {};
        return corvel::FromAnsi(Text(index.row()));
    }
    // Item does no bounds check, so every caller tests Valid first.
    bool Valid(int row) const { return row >= 0 && static_cast<size_t>(row) < m_items.size(); }
    const std::string& Item(int row) const { return m_items[static_cast<size_t>(row)]; }
    // Skips the two colour characters, so "\x01\x02abc" gives "abc"; an item of two characters or
    // fewer gives an empty view.
    std::string_view Text(int row) const {
        const std::string& item = Item(row);
        return item.size() > 2 ? std::string_view(item).substr(2) : std::string_view();
    }
    // Once the capacity is reached, returns LB_ERRSPACE and leaves the list unchanged; for
    // example, capacity 3 with 3 items gives -2. Otherwise returns the new row's index.
    int Add(const std::string& item) {
        if (m_capacity != 0 && m_items.size() >= m_capacity) return LB_ERRSPACE;
        const int row = static_cast<int>(m_items.size());
        beginInsertRows(QModelIndex(), row, row);
        m_items.push_back(item);
        endInsertRows();
        return row;
    }
    // Removes rows 0 to count-1; count must not exceed the size, which RecoverRoom keeps.
    void RemoveFirst(int count) {
        if (count <= 0) return;
        beginRemoveRows(QModelIndex(), 0, count - 1);
        m_items.erase(m_items.begin(), m_items.begin() + count);
        endRemoveRows();
    }
    // A reset drops all rows at once instead of announcing each removal.
    void Clear() {
        beginResetModel();
        m_items.clear();
        endResetModel();
    }
    void SetCapacity(size_t lines) { m_capacity = lines; }

private:
    std::vector<std::string> m_items;
    size_t m_capacity = 0;
};

// Paints each row straight from the stored item rather than through data(), so the colour
// characters choose pen and fill, and it reports every drawn width back to the list.
class CXListBox::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(CXListBox* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Model* model = m_list->m_model;
        if (!model->Valid(index.row())) return;
        const std::string& item = model->Item(index.row());
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setFont(m_list->font());
        QRect textArea = option.rect;
        // With line numbers, the gutter takes the left of the row and the text starts at its right
        // edge; numbers count from 1.
        if (m_list->m_bLineNumbers) textArea.setLeft(PaintGutter(painter, option.rect, index.row() + 1));
        // Selection overrides both item colours with the highlight pair sampled at construction;
        // items made by AppendLine always carry both colour characters.
        const QColor text = selected ? m_list->m_crHighlightText : CXListBox::Colour(IndexOf(item[0]));
        const QColor back = selected ? m_list->m_crHighlight : CXListBox::Colour(IndexOf(item[1]));
        painter->fillRect(textArea, back);
        painter->setPen(text);
        QTextOption textOption(Qt::AlignLeft | Qt::AlignTop);
        textOption.setWrapMode(QTextOption::NoWrap);
        // Tab positions come from m_nTabStops in pixels, all kTabStopCount of them.
        QList<qreal> tabs;
        for (int stop : m_list->m_nTabStops) tabs.append(stop);
        textOption.setTabArray(tabs);
        const QString shown = corvel::FromAnsi(model->Text(index.row()));
        // The 1e6 width lets the unwrapped line run on past the row instead of being cut by the
        // rectangle.
        const QRectF at(textArea.left() + kTextInset, textArea.top(), 1e6, textArea.height());
        // Measured before drawing so its width can feed m_nMaxWidth.
        QRectF drawn = painter->boundingRect(at, shown, textOption);
        painter->drawText(at, shown, textOption);
        painter->restore();
        // Adding the scroll bar extent keeps the widest line clear of a vertical scroll bar;
        // NoteDrawnWidth only ever grows the maximum.
        m_list->NoteDrawnWidth(static_cast<int>(drawn.width()) +
                               m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
        // The focus frame covers the whole row, gutter included, and is drawn after restore with
        // the list's own style.
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.rect = option.rect;
            focus.state = option.state;
            m_list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, m_list);
        }
    }

    // The width is the widest line drawn so far plus a sixteenth, e.g. 320 gives 340. With uniform
    // item sizes, all rows share this hint. m_nMaxWidth is 0 before the first paint and after a
    // clear or font change.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(m_list->m_nMaxWidth + m_list->m_nMaxWidth / 16, m_list->m_nItemHeight);
    }

private:
    // Fills the gutter and draws the line number right-aligned in it, clipped; returns its right edge.
    int PaintGutter(QPainter* painter, const QRect& row, int number) const {
        // Every row gets the same width, from GutterWidth.
        const QRect gutter(row.left(), row.top(), m_list->GutterWidth(), row.height());
        painter->fillRect(gutter, m_list->m_crGutterBack);
        const QRect inner = gutter.adjusted(kGutterInset, 0, -kGutterInset, 0);
        painter->save();
        // TextDontClip alone would let a number wider than the gutter spill into the text; the
        // clip rect stops that.
        painter->setClipRect(inner);
        painter->setPen(m_list->m_crGutterText);
        painter->drawText(inner, Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip, QString::number(number));
        painter->restore();
        // right() is inclusive, so the text area begins one pixel past it.
        return gutter.right() + 1;
    }

    CXListBox* m_list;
};

// The highlight colours are sampled once here, so later palette changes do not reach the delegate.
CXListBox::CXListBox(QWidget* parent)
    : QListView(parent), m_model(new Model(this)), m_delegate(new Delegate(this)), m_nItemHeight(0) {
    m_crHighlight = palette().color(QPalette::Active, QPalette::Highlight);
    m_crHighlightText = palette().color(QPalette::Active, QPalette::HighlightedText);
    // The first tab stops are m_nTabSize times 7 pixels apart, e.g. 56, 112 and so on; SetFont and
    // SetTabSize replace them with stops based on digit width.
    for (int k = 0; k < kTabStopCount; ++k) m_nTabStops[k] = (k + 1) * m_nTabSize * 7;
    m_nItemHeight = QFontMetrics(font()).height();
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Lets the view use one size hint for every row.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Right clicks reach OnContextMenu in global coordinates.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenu(viewport()->mapToGlobal(pos)); });
}

CXListBox::~CXListBox() = default;

// Any index outside 0 to kColourCount-1 gives entry kWhite; for example, a zero character reads as
// -1.
QColor CXListBox::Colour(int index) {
    if (index < 0 || index >= kColourCount) index = kWhite;
    return QColor(kColourTable[index]);
}

// Out-of-range colours become 0 for text and kWhite for background; for example, textColour 20 is
// stored as character 1. Each index is stored plus one, so stored colour characters run from 1 to
// 16.
int CXListBox::AppendLine(std::string_view text, int textColour, int backColour) {
    if (static_cast<unsigned>(textColour) >= kColourCount) textColour = 0;
    if (static_cast<unsigned>(backColour) >= kColourCount) backColour = kWhite;
    std::string item;
    item.reserve(text.size() + 2);
    item += static_cast<char>(textColour + 1);
    item += static_cast<char>(backColour + 1);
    // CR and LF each become a space so a line stays one row, e.g. "a\r\nb" becomes "a  b".
    for (char c : text) item += (c == '\r' || c == '\n') ? ' ' : c;
    // At the line limit the whole list is cleared, not trimmed; m_nMaxLines 0 means no limit.
    if (m_nMaxLines > 0 && GetCount() >= m_nMaxLines) ResetContent();
    int result = AddItem(item);
    // A full model drops old lines and retries once; the result can still be an error.
    if (result == LB_ERRSPACE) result = RecoverRoom(item);
    // A new row scrolls to the top of the view; on an error the scroll position stays where it
    // was.
    if (result >= 0) SetTopIndex(result);
    // Each append drops any selection.
    clearSelection();
    return result;
}

void CXListBox::SetTopIndex(int row) {
    // Scrolling lays the view out; a hidden list scrolls once it is shown.
    m_nPendingTop = row;
    if (isVisible()) ApplyTopIndex();
}

// Scrolls only if the pending row still exists, then forgets it, so a second show does not scroll
// again.
void CXListBox::ApplyTopIndex() {
    if (m_model->Valid(m_nPendingTop)) scrollTo(m_model->index(m_nPendingTop), QAbstractItemView::PositionAtTop);
    m_nPendingTop = -1;
}

// Applies a row that was set while the list was hidden.
void CXListBox::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    ApplyTopIndex();
}

int CXListBox::AddItem(const std::string& item) { return m_model->Add(item); }

// With repaint paused, drops kDropOnNoRoom lines from the top, or all but one when fewer are held,
// and retries the add. For example, 5 lines drop 4 and 30 lines drop 20.
int CXListBox::RecoverRoom(const std::string& item) {
    const int count = GetCount();
    // Fewer than two lines leave nothing to free, so the result is LB_ERR.
    if (count < 2) return LB_ERR;
    setUpdatesEnabled(false);
    m_model->RemoveFirst(count >= kDropOnNoRoom ? kDropOnNoRoom : count - 1);
    const int result = AddItem(item);
    setUpdatesEnabled(true);
    return result;
}

int CXListBox::AppendFormatted(int textColour, int backColour, const char* format, ...) {
    // The format is copied only up to kFormatChars characters, so a longer one is cut before
    // formatting.
    const std::string fmt(format, ::strnlen(format, kFormatChars));
    va_list args;
    va_start(args, format);
    const std::string text = plat::VFormat(kFormattedChars, fmt.c_str(), args);
    va_end(args);
    return AppendLine(text, textColour, backColour);
}

// An out-of-range index gives an empty string.
std::string CXListBox::GetLineText(int index) const {
    if (!m_model->Valid(index)) return {};
    return std::string(m_model->Text(index));
}

// The raw item, colour characters included; empty when the index is out of range.
std::string CXListBox::GetItemData(int index) const {
    return m_model->Valid(index) ? m_model->Item(index) : std::string();
}

int CXListBox::GetCount() const { return m_model->rowCount(); }

// Also forgets the widest line so row hints shrink back; the result is always 0.
int CXListBox::ResetContent() {
    m_model->Clear();
    m_nMaxWidth = 0;
    return 0;
}

// Row height follows the new font, widths and tab stops are measured again, and the widest line is
// reset so the next paint measures on the new font.
void CXListBox::SetFont(const QFont& font, bool redraw) {
    QListView::setFont(font);
    m_nItemHeight = QFontMetrics(font).height();
    MeasureWidths();
    ComputeTabStops();
    m_nMaxWidth = 0;
    if (redraw) viewport()->update();
}

// Stops become multiples of the digit width; e.g. tab size 4 with digit width 7 gives 28, 56 and
// so on.
void CXListBox::SetTabSize(int chars) {
    m_nTabSize = chars;
    MeasureWidths();
    ComputeTabStops();
}

void CXListBox::MeasureWidths() {
    // Measured on the drawing context's own font, not the list's.
    const QFontMetrics fm(QApplication::font(this));
    m_nSpaceWidth = fm.horizontalAdvance(' ');
    m_nDigitWidth = fm.horizontalAdvance('9');
}

// Stop k is (k+1) times the digit width times the tab size.
void CXListBox::ComputeTabStops() {
    for (int k = 0; k < kTabStopCount; ++k) m_nTabStops[k] = (k + 1) * m_nDigitWidth * m_nTabSize;
}

void CXListBox::NoteDrawnWidth(int width) {
    if (width > m_nMaxWidth) m_nMaxWidth = width;
}

// At least one digit is measured; e.g. 5 digits of width 7 give 35 + 6 = 41 pixels.
int CXListBox::GutterWidth() const {
    const QString nines(m_nGutterDigits > 0 ? m_nGutterDigits : 1, QChar('9'));
    return QFontMetrics(font()).horizontalAdvance(nines) + kGutterPadding;
}

void CXListBox::SetCapacity(size_t lines) { m_model->SetCapacity(lines); }

// With line numbers, the viewport is cleared and the gutter strip painted down its full height, so
// the gutter shows below the last row. The strip shifts left with the horizontal scroll and
// disappears once scrolled past.
void CXListBox::paintEvent(QPaintEvent* event) {
    if (m_bLineNumbers) {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
        const int strip = GutterWidth() - horizontalScrollBar()->value();
        if (strip > 0) painter.fillRect(QRect(0, 0, strip, viewport()->height()), m_crGutterBack);
    }
    QListView::paintEvent(event);
}

// Each action is enabled by the counts: Select All while something is unselected, Copy with a
// selection, and Clear and Save while there are lines.
std::unique_ptr<QMenu> CXListBox::CreateContextMenu() {
    const int count = GetCount();
    const int selected = static_cast<int>(selectionModel()->selectedRows().size());
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](const char* text, int id, bool greyed) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setData(id);
        action->setEnabled(!greyed);
    };
    add("Select &All", ID_MENU_SELECT_ALL, count == 0 || selected == count);
    add("&Copy", ID_MENU_COPY, selected == 0);
    add("C&lear", ID_MENU_CLEAR, count == 0);
    menu->addSeparator();
    add("&Save...", ID_MENU_SAVE, count == 0);
    return menu;
}

// The list takes focus first; the menu runs modally and the chosen action's id goes to OnCommand.
void CXListBox::OnContextMenu(const QPoint& globalPos) {
    setFocus(Qt::PopupFocusReason);
    std::unique_ptr<QMenu> menu = CreateContextMenu();
    if (QAction* chosen = menu->exec(globalPos)) OnCommand(chosen->data().toInt());
}

// Each menu id and its edit-command counterpart run the same action.
bool CXListBox::OnCommand(int id) {
    switch (id) {
        case ID_MENU_SELECT_ALL:
        case ID_EDIT_SELECT_ALL: SelectAll(); return true;
        case ID_MENU_COPY:
        case ID_EDIT_COPY: CopySelected(); return true;
        case ID_MENU_CLEAR:
        case ID_EDIT_CLEAR: ResetContent(); return true;
        case ID_MENU_SAVE:
        case ID_SAVE_AS: SaveAs(); return true;
        default: return false;
    }
}

// Adds every row to the selection as one range; an empty list is left alone.
void CXListBox::SelectAll() {
    if (GetCount() == 0) return;
    selectionModel()->select(QItemSelection(m_model->index(0), m_model->index(GetCount() - 1)),
                             QItemSelectionModel::Select);
}

// Selected rows are taken in row order, each ended by CR LF; with nothing selected, the clipboard
// is not touched.
void CXListBox::CopySelected() {
    std::string text;
    for (int row = 0; row < GetCount(); ++row) {
        if (!selectionModel()->isRowSelected(row, QModelIndex())) continue;
        text += GetLineText(row);
        text += "\r\n";
    }
    if (!text.empty()) corvel::CopyTextToClipboard(text);
}

// Offers a default name built from the local time; a cancelled dialog gives an empty path and
// nothing is saved.
void CXListBox::SaveAs() {
    const std::string name = plat::FormatLocalTime("log%Y-%m-%d_%H-%M-%S.txt", plat::GetLocalTime());
    const QString path = QFileDialog::getSaveFileName(this, QString(), QString::fromStdString(name),
                                                      "Image Files (*.txt);;All Files (*.*)");
    if (path.isEmpty()) return;
    SaveToFile(path.toStdString());
}

// The wait cursor stays for the whole build and write.
bool CXListBox::SaveToFile(const std::string& path) const {
    corvel::WaitCursor wait;
    std::string all;
    for (int row = 0; row < GetCount(); ++row) {
        all += GetLineText(row);
        all += "\r\n";
    }
    return plat::WriteWholeFile(path, all.data(), all.size());
}
