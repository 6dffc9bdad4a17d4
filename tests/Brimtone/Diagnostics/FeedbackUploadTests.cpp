/*
 * Tests the feedback sheet model against a local HTTP service: each send posts the JSON body from
 * Feedback::reportBody, and the reply status, the size of the answer or an unusable address
 * decides whether the report counts as sent and which problem message is shown. A fixture keeps
 * one settings file in a temporary folder and builds models whose environment points at a given
 * base address. The last test checks that the preview equals what is posted and that a typed email
 * outlives the model through those settings.
 */
#include "Brimtone/Diagnostics/FeedbackSheetModel.hpp"

#include "Brimtone/Diagnostics/LoopbackService.hpp"

#include <gtest/gtest.h>

#include "Brimtone/Platform/HttpClient.hpp"
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace brimtone;
using brimtone::test::LoopbackService;

namespace {

// The message for every failure other than the rate limit, as the cases below show.
const QString connectionMessage = "Couldn’t send it. Check your connection, or write to help@brimtone.test.";

struct SheetFixture {
    QTemporaryDir dir;
    // Shared by every model the fixture builds, so a later model sees what an earlier one saved.
    std::shared_ptr<QSettings> settings = std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat);

    std::unique_ptr<FeedbackSheetModel> model(const QString& base) {
        FeedbackSheetModel::Environment environment{base,
                                                    "help@brimtone.test",
                                                    "1.2",
                                                    "Brimtone 1.2 (34), Debian",
                                                    [] { return std::string("PC · 8 GB · 4 cores"); },
                                                    settings,
                                                    std::make_shared<Http::Client>()};
        return std::make_unique<FeedbackSheetModel>(environment);
    }

    // Sends and waits for the outcome.
    static void send(FeedbackSheetModel& model) {
        QSignalSpy state(&model, &FeedbackSheetModel::stateChanged);
        model.send();
        // Sending must be underway as soon as send() returns; the loop then waits up to 30 s per
        // state change until it ends.
        EXPECT_TRUE(model.sending());
        while (model.sending()) ASSERT_TRUE(state.wait(30000));
    }
};

}  // namespace

TEST(FeedbackUpload, OutcomesFromTheService) {
    struct Case {
        int status;
        bool sent;
        std::optional<QString> problem;
    };
    const std::vector<Case> cases{
        {201, true, std::nullopt},
        {429, false, "That’s a lot of feedback in one hour. Try again later, or write to help@brimtone.test."},
        {200, false, connectionMessage},
        {204, false, connectionMessage},
        {500, false, connectionMessage},
        {302, false, connectionMessage},  // not followed
    };
    for (const Case& c : cases) {
        LoopbackService service(c.status);
        SheetFixture fixture;
        auto model = fixture.model(service.base());
        model->edit([](FeedbackForm& form) {
            form.kind = FeedbackKind::idea;
            form.text = "More stems";
        });
        SheetFixture::send(*model);
        EXPECT_EQ(model->sent(), c.sent) << c.status;
        EXPECT_EQ(model->problem(), c.problem) << c.status;
        ASSERT_EQ(service.bodies().size(), 1u) << c.status;
        // The posted body equals reportBody of the form and context the model holds after sending,
        // which also shows that a send does not clear the form.
        EXPECT_EQ(service.bodies()[0], Feedback::reportBody(model->form(), model->context()));
        EXPECT_EQ(service.contentTypes()[0], "application/json");
        EXPECT_EQ(model->form().text, "More stems") << "the form survives";
    }
}

// An answer is read up to a small limit, whatever its status: a service that
// goes on sending is cut off, and its report counts as not sent.
TEST(FeedbackUpload, AnEndlessAnswerIsCutOff) {
    // 256 MiB of answer; the service must have served less than a sixteenth of it, 16 MiB, by the
    // time the transfer stops.
    constexpr std::size_t answerBytes = std::size_t(256) << 20;
    struct Case {
        const char* name;
        int status;
    };
    for (const Case& c :
         {Case{"201", 201}, Case{"401 asking for credentials", 401}, Case{"407 asking for proxy credentials", 407}}) {
        LoopbackService service(c.status, answerBytes);
        SheetFixture fixture;
        auto model = fixture.model(service.base());
        model->edit([](FeedbackForm& form) { form.text = "It froze"; });
        SheetFixture::send(*model);
        EXPECT_FALSE(model->sent()) << c.name;
        EXPECT_EQ(model->problem(), connectionMessage) << c.name;
        EXPECT_LT(service.served(), answerBytes / 16) << c.name << ": the transfer stopped early";
    }
}

TEST(FeedbackUpload, UnusableAddressesShowTheConnectionMessage) {
    // Listening asks the system for a free port, and closing the server again leaves a port with
    // no listener.
    quint16 unusedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        unusedPort = probe.serverPort();
    }  // closed again: nothing listens there now
    for (const QString& base : {QString("http://127.0.0.1:%1").arg(unusedPort), QString("http://example.org"),
                                QString("not a url at all"), QString()}) {
        SheetFixture fixture;
        auto model = fixture.model(base);
        model->edit([](FeedbackForm& form) { form.text = "It froze"; });
        SheetFixture::send(*model);
        EXPECT_FALSE(model->sent()) << base.toStdString();
        EXPECT_EQ(model->problem(), connectionMessage) << base.toStdString();
    }
    // address appends /v1/feedback to the base; plain http is accepted for localhost and [::1],
    // and ftp is refused.
    EXPECT_EQ(FeedbackUpload::address("https://updates.example.org"), QUrl("https://updates.example.org/v1/feedback"));
    EXPECT_TRUE(FeedbackUpload::address("http://localhost:8080"));
    EXPECT_TRUE(FeedbackUpload::address("http://[::1]:8080"));
    EXPECT_FALSE(FeedbackUpload::address("ftp://updates.example.org"));
}

TEST(FeedbackSheetModel, PreviewMatchesWhatIsPostedAndEmailIsKept) {
    LoopbackService service(201);
    SheetFixture fixture;
    {
        auto model = fixture.model(service.base());
        FeedbackSheetModel::Opening opening;
        opening.kind = FeedbackKind::problem;
        opening.recentCrashes = {CrashReport{"/c/a.ips", {}, "Brimtone", std::nullopt, "a crash", "Crash: summary"}};
        TrackFacts bad;
        bad.url = "/m/bad.mp3";
        bad.fileSize = 10;
        bad.failure = TrackFacts::Failure{"Damaged", "Try again", true};
        opening.tracks = {bad};
        // The most recent crash is offered but left unattached, so with no text the form cannot be
        // sent yet.
        model->appear(opening);
        ASSERT_TRUE(model->form().crash);
        EXPECT_FALSE(model->form().attachCrash);
        EXPECT_FALSE(model->canSend());
        model->edit([](FeedbackForm& form) {
            form.attachCrash = true;
            form.email = " ann@example.org";
        });
        EXPECT_TRUE(model->canSend());
        const std::string preview = model->whatsSent();
        SheetFixture::send(*model);
        ASSERT_TRUE(model->sent());
        const auto posted = nlohmann::json::parse(service.bodies().at(0));
        // The preview is the posted text, then the email exactly as typed with its leading space,
        // then the log, while the posted email itself is trimmed.
        EXPECT_EQ(preview, posted["text"].get<std::string>() + "\n\nEmail:  ann@example.org\n\n" +
                               posted["log"].get<std::string>());
        EXPECT_EQ(posted["email"], "ann@example.org");
        EXPECT_NE(posted["log"].get<std::string>().find("Crash: summary\n\nFiles Brimtone couldn’t read\nMP3 · "),
                  std::string::npos);
    }
    // The next sheet, even after a relaunch, starts with the address typed before.
    QSettings reread(fixture.dir.filePath("s.ini"), QSettings::IniFormat);
    // The untrimmed address is stored under emailKey, and a new model, even with an empty base,
    // starts with it.
    EXPECT_EQ(reread.value(FeedbackSheetModel::emailKey).toString(), " ann@example.org");
    EXPECT_EQ(fixture.model("")->form().email, " ann@example.org");
}
