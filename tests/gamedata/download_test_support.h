/*
 * Drives a GitHubService with no real network or storage behind it. DownloadFixture points the
 * service at a local server through environment variables and gives it four scripted
 * collaborators. The fixture and the service share each of them through a shared_ptr, so a test
 * sets their public fields before a call and reads counters and recordings after it. The two
 * failure helpers run a coroutine to its end and turn its exception into something to compare.
 */
#pragma once

// Shared pieces of the download tests: scripted collaborators of the
// code-hosting client and a fixture that points it at a loopback fake.

#include "core/env.h"
#include "fakes/fake_github_server.h"
#include "gamedata/github_service.h"
#include "gamedata/idownload_notifier.h"
#include "gamedata/igithub_token_source.h"
#include "gamedata/ihost_lookup.h"
#include "gamedata/irulesdatabase.h"
#include "gamedata/service_error.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include <gtest/gtest.h>

#include <stdexcept>

namespace varnhold::test {

// Answers with what the list holds at the moment of the call, so a test can swap the tokens
// between two loads. Calls that fail are counted too.
class ScriptedTokens : public IGithubTokenSource {
public:
    QStringList tokens;
    bool fail = false;
    int calls = 0;
    QCoro::Task<QStringList> getGithubTokens() override
    {
        ++calls;
        if (fail) {
            // Thrown inside a coroutine, so the error reaches whoever awaits the task, not the
            // line that creates it.
            throw std::runtime_error("document store unreachable");
        }
        const QStringList copy = tokens; // co_return of a member would move from it
        co_return copy;
    }
};

class ScriptedLookup : public IHostLookup {
public:
    QList<QHostAddress> addresses{QHostAddress(QStringLiteral("140.82.121.4"))};
    bool fail = false;
    QStringList hosts;
    QCoro::Task<QList<QHostAddress>> lookup(QString host) override
    {
        // Recorded before the failure check, so a failed lookup still shows which host was asked
        // for.
        hosts << host;
        if (fail) {
            throw std::runtime_error("Failed host lookup: resolver broken");
        }
        const QList<QHostAddress> copy = addresses; // co_return of a member would move from it
        co_return copy;
    }
};

class RecordingDownloadNotifier : public IDownloadNotifier {
public:
    struct Shown {
        QString title;
        QString message;
        int durationMs;
    };
    QList<Shown> shown;
    void showError(const QString& title, const QString& message, int durationMs) override
    {
        shown << Shown{title, message, durationMs};
    }
};

class CountingRules : public IRulesDatabaseRefresher {
public:
    int refetches = 0;
    int versionChecks = 0;
    bool failRefetch = false;
    QCoro::Task<> refetchRulesDatabase() override
    {
        ++refetches;
        if (failRefetch) {
            throw std::runtime_error("Could not find data_version marker");
        }
        // This statement makes the function a coroutine; it is needed even though there is no
        // value to return.
        co_return;
    }
    QCoro::Task<bool> checkForRemoteVersionUpdate() override
    {
        ++versionChecks;
        co_return false;
    }
};

class DownloadFixture : public ::testing::Test {
protected:
    explicit DownloadFixture(FakeHttpServer::Tls tls = FakeHttpServer::Tls::Off) : github(tls) {}

    void SetUp() override
    {
        qputenv("VARNHOLD_GITHUB_API_URL", github.baseUrl().toUtf8());
        qputenv("VARNHOLD_GITHUB_WEB_URL", "https://github.com");
        // A token set in the shell that runs the tests would join the pool and upset the expected
        // header sequences.
        qunsetenv("GITHUB_TOKEN");
        Env::clearLoaded();
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so settings left here would leak into
        // later tests.
        qunsetenv("VARNHOLD_GITHUB_API_URL");
        qunsetenv("VARNHOLD_GITHUB_WEB_URL");
        qunsetenv("GITHUB_TOKEN");
    }

    // Each call builds a fresh service around the same collaborators, so two services in one test
    // share the token list and the counters.
    std::shared_ptr<GitHubService> makeService()
    {
        GitHubService::Collaborators c;
        c.tokenSource = tokens;
        c.hostLookup = lookup;
        c.notifier = notifier;
        c.rulesDatabase = rules;
        auto service = std::make_shared<GitHubService>(c);
        // Retry waits are counted in this unit; one millisecond keeps tests that retry short.
        service->setRetryDelayUnit(std::chrono::milliseconds(1));
        return service;
    }

    QString library() const { return data.path() + QStringLiteral("/BSData"); }

    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened gives empty bytes, just as an empty file does.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declared first, so it is built before the server and the collaborators and destroyed after
    // them.
    TempDataDir data;
    FakeGitHubServer github;
    std::shared_ptr<ScriptedTokens> tokens = std::make_shared<ScriptedTokens>();
    std::shared_ptr<ScriptedLookup> lookup = std::make_shared<ScriptedLookup>();
    std::shared_ptr<RecordingDownloadNotifier> notifier = std::make_shared<RecordingDownloadNotifier>();
    std::shared_ptr<CountingRules> rules = std::make_shared<CountingRules>();
};

// The text of the error a task ends with, or "" when it succeeds.
template <typename T>
QString failureOf(QCoro::Task<T>&& task)
{
    try {
        run(std::move(task));
    } catch (const std::exception& e) {
        return serviceErrorText(e);
    }
    return {};
}

struct Failure {
    QString text;
    ErrorKind kind = ErrorKind::Unknown;
};

// The text and the kind of a task's failure (empty and Unknown when it did not fail).
template <typename T>
Failure failureWithKindOf(QCoro::Task<T>&& task)
{
    // Stays null when the task succeeds, and both helpers below accept that. Unlike failureOf,
    // this also catches exceptions that do not derive from std::exception.
    std::exception_ptr error;
    try {
        run(std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    return Failure{serviceErrorText(error), errorKind(error)};
}

} // namespace varnhold::test
