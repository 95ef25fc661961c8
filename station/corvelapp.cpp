/*
 * Builds the Qt application first; InitInstance then prepares the main dialog and runs it modally.
 */
#include "station/corvelapp.h"

#include <QApplication>

#include "station/corveldlg.h"

CCorvelApp::CCorvelApp(int& argc, char** argv) : m_app(std::make_unique<QApplication>(argc, argv)) {}

CCorvelApp::~CCorvelApp() = default;

bool CCorvelApp::InitInstance() {
    CCorvelDlg dlg;
    dlg.OnInitDialog();
    dlg.exec();
    return false;
}
