// Start-up of the station dialog on the sample firmware set: title and logo, the one-time file
// preparation and FW ERR, and the close refusal while a run works.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>

#include "platform/fileutil.h"
#include "platform/programdir.h"
#include "station/corveldlg.h"
#include "station/resourceids.h"
#include "station/xini.h"
#include "tests/station/qtenvironment.h"
#include "tests/station/runfixture.h"
#include "tools/samplefw/samplefirmware.h"

namespace {

class StationStartup : public runtest::RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        // The dialog's start-up and FactoryFlash both read files from the sample firmware set, so
        // it is written before every test.
        ASSERT_EQ(samplefw::WriteSampleFirmware(plat::ProgramDir()), "");
    }
};

TEST_F(StationStartup, TitleLogoAndAPreparedImage) {
    // Logo values outside 0–2, including negative and empty ones, all expect the first logo.
    struct Case {
        const char* logo;
        int shown;
    } cases[] = {{"0", corvel::IDC_LOGO1}, {"1", corvel::IDC_LOGO2}, {"2", corvel::IDC_LOGO3},
                 {"3", corvel::IDC_LOGO1}, {"-1", corvel::IDC_LOGO1}, {"", corvel::IDC_LOGO1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logo);
        CxIni main;
        main.SetPath("Quillon.ini");
        main.WriteString("option_ui", "logo", c.logo);
        // A fresh dialog for each case reads the logo value that was just written.
        CCorvelDlg dlg;
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.windowTitle(), "Quillon v1.0.1 (HOLVERANTE)");
        for (int id : {corvel::IDC_LOGO1, corvel::IDC_LOGO2, corvel::IDC_LOGO3}) {
            EXPECT_EQ(dlg.GetDlgItem(id)->isHidden(), id != c.shown) << id;
        }
        EXPECT_NE(dlg.m_staticStatus.text(), "FW ERR");
        EXPECT_EQ(dlg.m_progress.minimum(), 1);
        EXPECT_EQ(dlg.m_progress.maximum(), 100);
        // The whole-flash image was built once, into the slot's file.
        EXPECT_TRUE(plat::FileExists(dlg.m_filePaths[corvel::SLOT_NFI])) << dlg.m_filePaths[corvel::SLOT_NFI];
    }
    // After start-up the unique_id key is present but empty; if it were missing, UniqueIdSetting's
    // "?" default would show instead.
    EXPECT_EQ(runtest::UniqueIdSetting(), "");
}

TEST_F(StationStartup, RefusedBootConfigurationShowsFwErr) {
    const std::string cfg = plat::ProgramDir() + "/src/bootcfg.bin";
    const char junk[] = "not a boot configuration";
    // Replaces the sample boot configuration with text that the dialog must refuse at start-up.
    ASSERT_TRUE(plat::WriteWholeFile(cfg, junk, sizeof junk));
    CCorvelDlg dlg;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.m_staticStatus.text(), "FW ERR");
    EXPECT_EQ(dlg.m_staticStatus.TextColor(), QColor(255, 0, 0));
    EXPECT_FALSE(dlg.m_btnRun.isEnabled());
    EXPECT_FALSE(dlg.m_comboPort.isEnabled());
    dlg.show();
    stationtest::SaveScreenshot(dlg, "station_fw_err");
}

TEST_F(StationStartup, CloseIsRefusedWhileARunWorksAndTheRunGoesOn) {
    auto device = StartDevice(DeviceOptions());
    ASSERT_TRUE(device->LoadFlash(0, runtest::FactoryFlash(runtest::DeviceKeys())));
    CCorvelDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    // Serves events until the Run button is enabled, before pressing it.
    ASSERT_TRUE(stationtest::ServeUntil([&] { return dlg.m_btnRun.isEnabled(); }));
    bool boxSeen = false;
    // The box is modal: close it from the event loop it runs, once it is up.
    QTimer closer;
    // The box runs its own event loop, so this timer still fires while the click or sendEvent is
    // blocked inside it. The timer checks every 10 ms and accepts whatever modal box is up.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxSeen = box->text() == "Please wait running finish..." && box->windowTitle() == "Prompt";
            box->accept();
        }
    });
    closer.start(10);
    dlg.m_btnRun.click();
    // The click must leave a run working; otherwise the close below would be tested on an idle
    // dialog.
    ASSERT_TRUE(dlg.RunActive());
    QCloseEvent close;
    QApplication::sendEvent(&dlg, &close);
    // A refused close leaves the event unaccepted, so the window stays open.
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(boxSeen);
    EXPECT_TRUE(dlg.isVisible());
    // A second press while the run works starts nothing.
    dlg.OnRunClicked();
    // Exactly one ended run shows that the second press did not start another.
    ASSERT_TRUE(stationtest::ServeUntil([&] { return dlg.RunsEnded() == 1; }));
    // Joining the run thread first means the result and status read below are final.
    dlg.JoinRun();
    EXPECT_EQ(dlg.LastResult(), 0) << runtest::LastFailReport(dlg);
    EXPECT_EQ(dlg.m_staticStatus.text(), "PASSED");
    stationtest::SaveScreenshot(dlg, "station_passed");
    // The same close event is accepted once the run has ended.
    QCloseEvent later;
    QApplication::sendEvent(&dlg, &later);
    EXPECT_TRUE(later.isAccepted());
}

}  // namespace
