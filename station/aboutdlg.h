#pragma once
// The About box: name and version, the years line and a read-only information text.

#include <QDialog>

#include <string>

#include "station/corvelexport.h"

class QLabel;
class QPlainTextEdit;

class CORVEL_API CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // The texts set at opening (the edit control shows the information text with LF line ends).
    const std::string& InfoText() const { return m_strInfo; }
    std::string VersionText() const;
    std::string YearsText() const;
    QWidget* GetDlgItem(int id) const;

protected:
    bool OnInitDialog();

private:
    QPlainTextEdit* m_editInfo = nullptr;
    QLabel* m_staticYears = nullptr;
    QLabel* m_staticVersion = nullptr;
    std::string m_strInfo;
};
