/*
 * Registers, before main runs, a gtest global environment that builds one QApplication on the
 * off-screen platform and destroys it after all tests. The helpers search grabbed images for an
 * exact colour, pump the event loop until a condition holds or 60 seconds pass, and save widget
 * grabs as PNG files.
 */
#include "tests/station/qtenvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdlib>
#include <memory>

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    // QApplication keeps references to argc and argv, so both live in the environment for as long
    // as the application does.
    int m_argc = 1;
    char m_name[16] = "station_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

const bool g_registered = (testing::AddGlobalTestEnvironment(new QtEnvironment), true);

constexpr qint64 kDeadlineMs = 60000;

}  // namespace

namespace stationtest {

bool HasPixel(const QImage& image, QColor colour) { return HasPixel(image, image.rect(), colour); }

bool HasPixel(const QImage& image, const QRect& area, QColor colour) {
    // Clipping to the image keeps pixelColor in bounds; an area wholly outside the image checks
    // nothing and gives false.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            // QColor::rgb() is always opaque, so alpha plays no part in the match.
            if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
        }
    }
    return false;
}

bool ServeUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > kDeadlineMs) return false;
        // Each pass processes events for at most 10 ms, so the deadline is checked often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QImage SaveScreenshot(QWidget& widget, const QString& name) {
    const QString dir = QStringLiteral(STATION_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QPixmap shot = widget.grab();
    shot.save(dir + "/" + name + ".png", "PNG");
    return shot.toImage();
}

}  // namespace stationtest
