// SPDX-License-Identifier: GPL-3.0-or-later
// Publishing the measurement on MQTT: the broker's URL and the credentials file, the JSON of a
// cycle, several transmitters on one line measured in turn, the window's run published on a
// real Mosquitto broker, and the project's setting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "measure/LineJob.h"
#include "project/Files.h"
#include "publish/Broker.h"
#include "publish/ReadingMessage.h"
#include "publish/RunPublishing.h"
#include "broker_fixture.h"
#include "ops/program_line.h"
#include "support/TempDir.h"

using vilo::testing::Broker;
using vilo::testing::Message;
using vilo::testing::On;
using vilo::testing::Subscriber;
using vilo::testing::TempDir;

namespace {

// ---- The broker's URL

struct UrlCase {
    // One row: the URL, whether ParseBrokerUrl must accept it, and the host, port and TLS flag it
    // must yield.
    const char *url;
    bool valid;
    const char *host;
    int port;
    bool tls;
};

TEST(BrokerUrl, HostPortAndSchemeOrAClearRefusal) {
    const UrlCase cases[] = {
        {"mqtt://broker.local", true, "broker.local", 1883, false},
        {"mqtt://127.0.0.1:18830", true, "127.0.0.1", 18830, false},
        {"mqtts://broker.local", true, "broker.local", 8883, true},
        {"mqtts://broker.local:443/", true, "broker.local", 443, true},
        {"mqtt://[::1]:1884", true, "::1", 1884, false},
        {"mqtt://[::1]", true, "::1", 1883, false},
        {"http://broker.local", false, "", 0, false},
        {"broker.local:1883", false, "", 0, false},
        {"mqtt://", false, "", 0, false},
        {"mqtt://:1883", false, "", 0, false},
        {"mqtt://host:", false, "", 0, false},
        {"mqtt://host:0", false, "", 0, false},
        {"mqtt://host:65536", false, "", 0, false},
        {"mqtt://host:12x", false, "", 0, false},
        {"mqtt://user:pw@host", false, "", 0, false},
        {"mqtt://host/topic", false, "", 0, false},
        {"mqtt://[::1", false, "", 0, false},
    };
    for (const UrlCase &c : cases) {
        std::string problem;
        const auto address = vilo::ParseBrokerUrl(c.url, problem);
        // ASSERT rather than EXPECT, so a wrong verdict stops before address is dereferenced
        // below.
        ASSERT_EQ(address.has_value(), c.valid) << c.url << ": " << problem;
        if (!c.valid) {
            // Every refusal must say why, through problem.
            EXPECT_FALSE(problem.empty()) << c.url;
            continue;
        }
        EXPECT_EQ(address->host, c.host) << c.url;
        EXPECT_EQ(address->port, c.port) << c.url;
        EXPECT_EQ(address->tls, c.tls) << c.url;
    }
}

// ---- The credentials file

TEST(CredentialsFile, OnlyAFileNoOneElseMayReadIsTaken) {
    TempDir dir;
    const std::string path = dir / "mqtt";
    // The first line is the user and the second the password. The trailing \r\n is not part of the
    // password, as the check for "s3cret" shows.
    vilo::testing::WriteBytes(path, "plant\ns3cret\r\n");
    std::string problem;
    // Each of these modes gives the group or others read or write access. Each must be refused
    // with a hint naming chmod 600.
    for (const mode_t open : {0644, 0640, 0604, 0660, 0602}) {
        ASSERT_EQ(::chmod(path.c_str(), open), 0);
        EXPECT_FALSE(vilo::ReadCredentialsFile(path, problem)) << std::oct << open;
        EXPECT_NE(problem.find("chmod 600"), std::string::npos) << problem;
    }
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const auto credentials = vilo::ReadCredentialsFile(path, problem);
    ASSERT_TRUE(credentials) << problem;
    EXPECT_EQ(credentials->user, "plant");
    EXPECT_EQ(credentials->password, "s3cret");

    // An empty user line is refused, and so is a file that does not exist.
    vilo::testing::WriteBytes(path, "\nsecret\n");
    EXPECT_FALSE(vilo::ReadCredentialsFile(path, problem));
    EXPECT_FALSE(vilo::ReadCredentialsFile(dir / "missing", problem));
}

// ---- The message of a cycle

TEST(ReadingMessage, FieldsInOrderNumbersAsNumbersAndNullForWhatWasNotDelivered) {
    vilo::PassReport pass;
    // The nine values fill W, U, T, Rh, Td, a, d, adc and P in that order, so the three nullopt
    // entries are Td, a and d.
    pass.values = {21064.0, 27691.0, 18.72, 59.23, std::nullopt, std::nullopt, std::nullopt, 19925.0, 99.63};
    // ordered_json keeps the keys in the order of the text, so the field order itself can be
    // checked.
    const auto json = nlohmann::ordered_json::parse(vilo::ReadingJson(vilo::RecordOf(pass, 7), " 4242"));
    std::vector<std::string> keys;
    for (const auto &item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"time", "seq", "serial", "W", "U", "T", "Rh", "Td", "a", "d", "adc", "P"}));
    EXPECT_EQ(json["seq"], 7);
    // The serial " 4242" becomes the number 4242 despite its leading space. The serial "Z-12"
    // below is not a number and becomes null.
    EXPECT_EQ(json["serial"], 4242);
    // W (21064.0) and adc (19925.0) are whole codes, so they are written as integers rather than
    // as 21064.0.
    EXPECT_TRUE(json["W"].is_number_integer());
    EXPECT_TRUE(json["adc"].is_number_integer());
    EXPECT_DOUBLE_EQ(json["T"].get<double>(), 18.72);
    EXPECT_TRUE(json["Td"].is_null());
    EXPECT_TRUE(json["d"].is_null());

    // Infinity has no JSON number form, so W comes out as null.
    pass.values[0] = std::numeric_limits<double>::infinity();
    pass.values[1] = 12.5;  // a code that is not whole stays as it is
    const auto odd = nlohmann::json::parse(vilo::ReadingJson(vilo::RecordOf(pass, 8), "Z-12"));
    EXPECT_TRUE(odd["W"].is_null());
    EXPECT_DOUBLE_EQ(odd["U"].get<double>(), 12.5);
    EXPECT_TRUE(odd["serial"].is_null());
    // Characters special in MQTT topics, such as '/' and '+', become '_', so "plant/a+b" turns
    // into "plant_a_b". An empty address becomes "_".
    EXPECT_EQ(vilo::TopicPrefix("plant/a+b", "COM1", ""), "vilo/plant_a_b/COM1/_");
}

// ---- Several transmitters on one line

class LineJobTest : public ProgramLine {
protected:
    // The fixture's program at address 3 and the other program at 4, both found on COM1 at 9600.
    void PlaceOnCom1(vilo::Program &other) {
        // other takes the fixture's memory map. Then both devices are put on COM1 at 9600,
        // present, with addresses 3 and 4.
        other.map = program().map;
        for (const auto &member : {std::pair{&program().device, "3"}, std::pair{&other.device, "4"}})
            member.first->Update([&](vilo::TDevice &d) {
                d.ParentPort = "COM1";
                d.Address = member.second;
                d.Baudrate = 9600;
                d.Present = true;
            });
    }
};

// Two members share one line. Member 0 is stopped from its callback after 3 passes and member 1
// after 5, so the request log shows both the turn-taking and the time member 1 runs alone.
TEST_F(LineJobTest, TransmittersOfOneLineAreMeasuredInTurnEachWithItsOwnCycles) {
    StartLines({{.name = "COM1", .devices = {{.address = 3, .seed = 1}, {.address = 4, .seed = 9}}}});
    vilo::RecordingView otherView;
    vilo::Program other(otherView.AsViews(), VILO_SOURCE_ROOT);
    PlaceOnCom1(other);
    // Filled by the callbacks on the line's thread. They are read only after Wait has joined it.
    std::vector<vilo::PassReport> three, four;  // on the line's thread until Wait
    vilo::LineJob job({{program().Context(), {}}, {other.Context(), {}}});
    job.OnPass(0, [&](const vilo::PassReport &pass) {
        three.push_back(pass);
        if (three.size() == 3) job.StopMember(0);
    });
    job.OnPass(1, [&](const vilo::PassReport &pass) {
        four.push_back(pass);
        if (four.size() == 5) job.StopMember(1);
    });
    ASSERT_TRUE(job.Start());
    job.Wait();

    EXPECT_EQ(job.MemberEnd(0), vilo::RunEnd::Stopped);
    EXPECT_EQ(job.MemberEnd(1), vilo::RunEnd::Stopped);
    ASSERT_EQ(three.size(), 3u);
    ASSERT_EQ(four.size(), 5u);
    for (const auto &pass : three) EXPECT_TRUE(pass.complete && pass.values[0] && pass.values[8]);
    // Six requests of 3, six of 4, in turn; then 4 alone.
    const std::vector<std::string> requests = LineRequests(0);
    // A pass is 6 requests, so 3 passes of address 3 and 5 of address 4 make 48. The first 36
    // alternate in blocks of 6, and the last 12 are address 4 alone.
    ASSERT_EQ(requests.size(), 6u * 8u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // For example, i = 13 is in block 2, which is even, so it is address 3's turn. i = 40 is
        // past 36, so it is address 4's.
        const bool turnOf3 = i < 36 && (i / 6) % 2 == 0;
        EXPECT_TRUE(requests[i].starts_with(turnOf3 ? ":3;1;" : ":4;1;")) << i << ": " << requests[i];
    }
    // Each its own readings (the simulated transmitters have different seeds).
    EXPECT_NE(three[0].values[3], four[0].values[3]);
}

TEST_F(LineJobTest, ATransmitterThatEndsOnErrorsLeavesTheOthersOfItsLineGoing) {
    StartLines({{.name = "COM1", .devices = {{.address = 3}, {.address = 4}}}});
    sim().add_fault(0, 1, {.kind = vilosim::FaultKind::DeviceError, .command = 1, .error = 3});
    vilo::RecordingView otherView;
    vilo::Program other(otherView.AsViews(), VILO_SOURCE_ROOT);
    PlaceOnCom1(other);
    int good = 0, bad = 0;  // on the line's thread until Wait
    vilo::LineJob job({{program().Context(), {}}, {other.Context(), {}}});
    job.OnPass(0, [&](const vilo::PassReport &pass) {
        EXPECT_TRUE(pass.complete);
        if (++good == 60) job.StopMember(0);
    });
    job.OnPass(1, [&](const vilo::PassReport &pass) {
        ++bad;
        EXPECT_EQ(pass.status, EX_ERR_DEVICE);
    });
    ASSERT_TRUE(job.Start());
    job.Wait();
    EXPECT_EQ(job.MemberEnd(1), vilo::RunEnd::TooManyErrors);
    EXPECT_EQ(bad, 31);
    EXPECT_EQ(other.screen.ErrorLines(), 32u);
    EXPECT_EQ(job.MemberEnd(0), vilo::RunEnd::Stopped);
    EXPECT_EQ(good, 60);
    EXPECT_EQ(program().screen.ErrorLines(), 0u);
}

// The device is moved to COM7, which is not among the started lines, so opening its port fails.
// The member ends with PortFailed and a non-zero failure code.
TEST_F(LineJobTest, APortThatDoesNotOpenEndsEveryTransmitterOfItsLine) {
    StartLines({{.name = "COM1", .devices = {{.address = 3}}}});
    Change([](vilo::TDevice &d) {
        d.ParentPort = "COM7";
        d.Address = "3";
        d.Present = true;
    });
    vilo::LineJob job({{program().Context(), {}}});
    ASSERT_TRUE(job.Start());
    job.Wait();
    EXPECT_EQ(job.MemberEnd(0), vilo::RunEnd::PortFailed);
    EXPECT_NE(job.PortFailureCode(), 0);
}

// ---- The window's run on a real broker

class RunPublishingTest : public ProgramLine {
protected:
    // The broker starts in the fixture's temporary folder. The subscriber to vilo/# must be
    // acknowledged before any test publishes, so no message is lost.
    void SetUp() override {
        ProgramLine::SetUp();
        broker_ = std::make_unique<Broker>(dir_.Path());
        ASSERT_TRUE(broker_->Running()) << "mosquitto did not start";
        subscriber_ = std::make_unique<Subscriber>(broker_->Port(), "vilo/#");
        ASSERT_TRUE(subscriber_->Ready());
    }
    // The subscriber disconnects first and the broker stops last, after the program line's
    // teardown.
    void TearDown() override {
        subscriber_.reset();
        ProgramLine::TearDown();
        broker_.reset();
    }
    // The seq field of each reading, in arrival order.
    static std::vector<int> Seqs(const std::vector<Message> &readings) {
        std::vector<int> seqs;
        for (const Message &m : readings) seqs.push_back(nlohmann::json::parse(m.payload)["seq"].get<int>());
        return seqs;
    }

    TempDir dir_;
    std::unique_ptr<Broker> broker_;
    std::unique_ptr<Subscriber> subscriber_;
};

// The single fault on command 1, parameter 1, ends the first cycle early. Five readings are
// awaited, then the run is stopped and AfterEnd publishes the offline status.
TEST_F(RunPublishingTest, ARunPublishesEveryCycleItsErrorLinesAndItsStatus) {
    StartLines({{.name = "COM1", .devices = {{.address = 3}}}});
    sim().add_fault(0, 0, {.kind = vilosim::FaultKind::DeviceError, .command = 1, .parameter = 1, .times = 1, .error = 3});
    Change([](vilo::TDevice &d) {
        d.ParentPort = "COM1";
        d.Address = "3";
        d.ZNum = "4242";
        d.Baudrate = 9600;
        d.Present = true;
    });
    auto publishing = std::make_unique<vilo::RunPublishing>(program().measurement);
    const vilo::MqttSetting setting{.Publish = true, .Url = broker_->Url()};
    // BeforeStart returns a problem text only when the setting cannot work, so an empty result
    // means the setting was accepted.
    ASSERT_FALSE(publishing->BeforeStart(setting, Device()));
    ASSERT_TRUE(program().measurement.Start({}));
    // The handler runs on a publisher's thread, hence the mutex around told.
    std::string told;  // on a publisher's thread until the run has ended
    std::mutex toldMutex;
    publishing->OnEvent([&](vilo::BrokerEvent, const std::string &text) {
        std::lock_guard lock(toldMutex);
        told += text + "\n";
    });
    // The result is kept and checked only after the run is stopped, so a failure still stops the
    // measurement and reports the collected diagnostics.
    const bool arrived = subscriber_->WaitFor([](const auto &all) { return On(all, "/reading").size() >= 5; });
    program().measurement.RequestStop();
    program().measurement.Wait();
    {
        std::lock_guard lock(toldMutex);
        ASSERT_TRUE(arrived) << subscriber_->Messages().size() << " messages; told: " << told
                             << "; error log: " << ::testing::PrintToString(view.EventsOf("AddErrorLine"))
                             << "; run end " << static_cast<int>(program().measurement.LastRunEnd());
    }
    program().measurement.Wait();
    // The run is over, so AfterEnd ends publishing. The test then waits for the final "offline"
    // status at the subscriber.
    publishing->AfterEnd();
    ASSERT_TRUE(subscriber_->WaitFor([](const auto &all) {
        const auto status = On(all, "/status");
        return !status.empty() && status.back().payload == "offline";
    }));

    const std::vector<Message> all = subscriber_->Messages();
    // Topics are vilo/<host>/<port>/<address>/ followed by reading, error or status.
    const std::string prefix = "vilo/" + vilo::ThisHostName() + "/COM1/3/";
    const std::vector<Message> readings = On(all, "/reading");
    ASSERT_FALSE(readings.empty());
    EXPECT_EQ(readings.front().topic, prefix + "reading");
    const std::vector<int> seqs = Seqs(readings);
    // seq counts the run's cycles from 1 without gaps.
    for (std::size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], static_cast<int>(i) + 1);
    // The first cycle stopped at T ("$3"): W and U were read, the rest was not.
    const auto first = nlohmann::json::parse(readings.front().payload);
    EXPECT_TRUE(first["W"].is_number() && first["U"].is_number()) << first;
    EXPECT_TRUE(first["T"].is_null() && first["Rh"].is_null() && first["P"].is_null()) << first;
    EXPECT_EQ(first["serial"], 4242);
    const std::vector<Message> errors = On(all, "/error");
    ASSERT_EQ(errors.size(), 1u);
    // The error line is published as the text shown in the window.
    EXPECT_EQ(errors[0].payload, "Ошибка!(-22) Порт COM1 Прибор сообщает об ошибке");
    const std::vector<Message> status = On(all, "/status");
    // Exactly two statuses are published: "online" at the start and "offline" at the end.
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].payload, "online");
    EXPECT_EQ(status[1].payload, "offline");

    // The status stays for later subscribers.
    Subscriber late(broker_->Port(), prefix + "status");
    ASSERT_TRUE(late.Ready());
    ASSERT_TRUE(late.WaitFor([](const auto &m) { return !m.empty(); }));
    EXPECT_TRUE(late.Messages()[0].retained);
    EXPECT_EQ(late.Messages()[0].payload, "offline");
    // Publishing is released before the fixture's TearDown stops the program line and the broker.
    publishing.reset();
}

// Two runs in a row on one RunPublishing. Each run waits for 3 more readings than were seen before
// it, so a run ends only once it has published.
TEST_F(RunPublishingTest, RunsBackToBackEachStartAtSeqOneAndTheStatusFollowsThem) {
    StartLines({{.name = "COM1", .devices = {{.address = 3}}}});
    Change([](vilo::TDevice &d) {
        d.ParentPort = "COM1";
        d.Address = "3";
        d.Baudrate = 9600;
        d.Present = true;
    });
    vilo::RunPublishing publishing(program().measurement);
    const vilo::MqttSetting setting{.Publish = true, .Url = broker_->Url()};
    std::size_t readingsBefore = 0;
    for (int run = 0; run < 2; ++run) {
        ASSERT_FALSE(publishing.BeforeStart(setting, Device()));
        ASSERT_TRUE(program().measurement.Start({}));
        ASSERT_TRUE(subscriber_->WaitFor([&](const auto &all) { return On(all, "/reading").size() >= readingsBefore + 3; }));
        program().measurement.RequestStop();
        program().measurement.Wait();
        publishing.AfterEnd();  // the next start does not wait for it to have drained
        readingsBefore = On(subscriber_->Messages(), "/reading").size();
    }
    // Each run adds an online and an offline status, so two runs make four.
    ASSERT_TRUE(subscriber_->WaitFor([](const auto &all) { return On(all, "/status").size() == 4; }));
    std::vector<std::string> status;
    for (const Message &m : On(subscriber_->Messages(), "/status")) status.push_back(m.payload);
    EXPECT_EQ(status, (std::vector<std::string>{"online", "offline", "online", "offline"}));
    const std::vector<int> seqs = Seqs(On(subscriber_->Messages(), "/reading"));
    // Each run restarts seq at 1, so exactly two readings carry seq 1.
    EXPECT_EQ(std::count(seqs.begin(), seqs.end(), 1), 2);
}

TEST_F(RunPublishingTest, ASettingThatCannotWorkKeepsTheRunFromStarting) {
    auto publishing = std::make_unique<vilo::RunPublishing>(program().measurement);
    const vilo::TDevice device;
    EXPECT_FALSE(publishing->BeforeStart({.Publish = false, .Url = "nonsense"}, device));
    const auto badUrl = publishing->BeforeStart({.Publish = true, .Url = "broker.local"}, device);
    ASSERT_TRUE(badUrl);
    EXPECT_NE(badUrl->find("mqtt://"), std::string::npos) << *badUrl;
    const std::string credentials = dir_ / "open";
    vilo::testing::WriteBytes(credentials, "u\np\n");
    ::chmod(credentials.c_str(), 0644);
    const auto openFile = publishing->BeforeStart({.Publish = true, .Url = broker_->Url(), .Credentials = credentials}, device);
    ASSERT_TRUE(openFile);
    EXPECT_NE(openFile->find("chmod 600"), std::string::npos) << *openFile;
    EXPECT_FALSE(publishing->Publishing());
}

// ---- The setting in the project

TEST_F(RunPublishingTest, TheSettingIsKeptWithTheProjectAndAnOlderProjectSavesWithoutIt) {
    // A project with the default setting is saved with no [MQTT] section.
    const std::string plain = dir_ / "plain.prj", set = dir_ / "set.prj";
    ASSERT_TRUE(vilo::SaveProject(plain, Device(), program().configTab.WindowValues(), program().screen));
    EXPECT_EQ(vilo::testing::ReadBytes(plain).find("[MQTT]"), std::string::npos);

    const vilo::MqttSetting setting{.Publish = true, .Url = "mqtts://broker.local:8883", .Credentials = "/etc/vilo/mqtt"};
    // Changing the setting marks the project as changed.
    program().configTab.MqttSettingChanged(setting);
    EXPECT_TRUE(program().project.Changed());
    ASSERT_TRUE(vilo::SaveProject(set, Device(), program().configTab.WindowValues(), program().screen));
    // Cleared before loading, so the load has to restore the whole setting from the file. Loading
    // the plain project afterwards resets it to the default.
    program().configTab.MqttSettingChanged({});
    ASSERT_EQ(vilo::LoadProject(set, program().device, program().configTab, program().screen, program().project),
              vilo::ProjectLoad::Loaded);
    EXPECT_EQ(program().configTab.WindowValues().Mqtt, setting);
    ASSERT_EQ(vilo::LoadProject(plain, program().device, program().configTab, program().screen, program().project),
              vilo::ProjectLoad::Loaded);
    EXPECT_EQ(program().configTab.WindowValues().Mqtt, vilo::MqttSetting{});
}

}  // namespace
