#pragma once
// The colour log list: every line carries a text and a background colour index of a 16-colour
// table as its first two characters (index + 1 each), drawn by the list's own delegate, with an
// optional line-number gutter, a line limit and a context menu (select all, copy, clear, save).

#include <QColor>
#include <QFont>
#include <QListView>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "station/corvelexport.h"

class QMenu;

class CORVEL_API CXListBox : public QListView {
    Q_OBJECT

public:
    // List box results.
    static constexpr int LB_ERR = -1;
    static constexpr int LB_ERRSPACE = -2;
    static constexpr int kColourCount = 16;
    static constexpr int kTabStopCount = 100;

    // Context-menu commands and the edit commands of the same meaning.
    enum Command {
        ID_MENU_SELECT_ALL = 3073,
        ID_MENU_COPY = 769,
        ID_MENU_CLEAR = 771,
        ID_MENU_SAVE = 3074,
        ID_EDIT_CLEAR = 57632,
        ID_EDIT_COPY = 57634,
        ID_EDIT_SELECT_ALL = 57642,
        ID_SAVE_AS = 129,
    };

    explicit CXListBox(QWidget* parent = nullptr);
    ~CXListBox() override;

    static QColor Colour(int index);

    int AppendLine(std::string_view text, int textColour, int backColour);
    int AppendFormatted(int textColour, int backColour, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // The line's text without its two colour characters.
    std::string GetLineText(int index) const;
    // The stored item: colour characters and text.
    std::string GetItemData(int index) const;
    int GetCount() const;

    virtual int ResetContent();
    virtual void SetFont(const QFont& font, bool redraw);
    void SetTabSize(int chars);

    void SelectAll();
    void CopySelected();
    // Asks for a file name, then SaveToFile.
    void SaveAs();
    // Writes every line without its colour characters, each ended by CR LF; false when the file
    // cannot be written.
    bool SaveToFile(const std::string& path) const;

    // The menu of OnContextMenu, its items greyed by the list's state; each action's data is its id.
    std::unique_ptr<QMenu> CreateContextMenu();
    // A menu or edit command; false for an id the list does not handle.
    bool OnCommand(int id);

    // Gutter width in pixels on the list's font.
    int GutterWidth() const;
    int ItemHeight() const { return m_nItemHeight; }

    // How many lines the list can hold before it reports it is out of room (0: no bound). Qt's
    // models never run out, so this stands in for the list box's limit.
    void SetCapacity(size_t lines);

    int m_nMaxWidth = 0;
    int m_nTabSize = 8;
    QColor m_crHighlight;
    QColor m_crHighlightText;
    int m_nTabStops[kTabStopCount];
    int m_nSpaceWidth = 7;
    int m_nDigitWidth = 0;
    int m_nMaxLines = 0;
    QColor m_crGutterBack{245, 245, 245};
    QColor m_crGutterText{80, 80, 80};
    int m_nGutterDigits = 5;
    int m_bLineNumbers = 0;
    QFont m_font;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Model;
    class Delegate;
    friend class Delegate;

    void OnContextMenu(const QPoint& globalPos);
    void MeasureWidths();
    void ComputeTabStops();
    int AddItem(const std::string& item);
    int RecoverRoom(const std::string& item);
    void NoteDrawnWidth(int width);
    void SetTopIndex(int row);
    void ApplyTopIndex();

    Model* m_model;
    Delegate* m_delegate;
    int m_nItemHeight;
    int m_nPendingTop = -1;
};
