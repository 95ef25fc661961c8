#pragma once
// The application object: owns the Qt application and runs the main dialog modally.

#include <memory>

#include "station/corvelexport.h"

class QApplication;

class CORVEL_API CCorvelApp {
public:
    CCorvelApp(int& argc, char** argv);
    ~CCorvelApp();
    CCorvelApp(const CCorvelApp&) = delete;
    CCorvelApp& operator=(const CCorvelApp&) = delete;

    // Runs the dialog until it closes; false, so the program then ends.
    bool InitInstance();

private:
    std::unique_ptr<QApplication> m_app;
};
