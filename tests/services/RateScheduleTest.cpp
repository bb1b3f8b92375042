#include "services/RateSchedule.h"
#include "services/SystemSettings.h"
#include "support/TestEnvironment.h"

#include <QFile>

namespace {
// [internet] max_upload_kbps: one cap, or caps by time of day (a window may
// run past midnight); the cap in force is the one of the transfer's start.
TEST(RateScheduleTest, CapsByTimeOfDay)
{
    const struct {
        const char* text;
        const char* at;
        qint64 kbps;
    } cases[] = {
        {"0", "12:00", 0},
        {"512", "03:00", 512},
        {"08:00-18:00=512,18:00-08:00=0", "07:59", 0},
        {"08:00-18:00=512,18:00-08:00=0", "08:00", 512},
        {"08:00-18:00=512,18:00-08:00=0", "17:59", 512},
        {"08:00-18:00=512,18:00-08:00=0", "18:00", 0},
        {"22:00-06:00=2048, 06:00-22:00=256", "23:30", 2048},
        {"22:00-06:00=2048, 06:00-22:00=256", "05:59", 2048},
        {"22:00-06:00=2048, 06:00-22:00=256", "12:00", 256},
        {"09:00-12:00=100", "13:00", 0},
    };
    for (const auto& c : cases) {
        const auto schedule = RateSchedule::parse(c.text);
        ASSERT_TRUE(schedule) << c.text;
        EXPECT_EQ(schedule->kbpsAt(QTime::fromString(c.at, "HH:mm")), c.kbps) << c.text << " at " << c.at;
    }
    for (const char* bad : {"-1", "muito", "08:00-18:00", "8h-18h=512", "25:00-26:00=1", "08:00-18:00=x"})
        EXPECT_FALSE(RateSchedule::parse(bad)) << bad;
}

// A timetable that cannot be read stops the run with the setting's name,
// never an upload without the cap the shop asked for.
TEST(RateScheduleTest, AnUnreadableTimetableIsRefusedByName)
{
    TestEnvironment env;
    for (const QString name : {"max_upload_kbps", "max_download_kbps"}) {
        const QString path = env.root() + "/t.conf";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("[internet]\n" + name + "=08:00-18:00=muito\n").toUtf8());
        f.close();
        const SystemSettings settings = SystemSettings::load(path, {});
        EXPECT_EQ(errorOf([&] { settings.requireValid(); }),
                  SystemSettings::invalidRateText("internet/" + name).toStdString());
    }
}
} // namespace
