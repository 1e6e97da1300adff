#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QCoroTask>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace varnhold::test {

// The folder of the real wh40k-10e game data, or an empty string when it is missing.
QString bsdataDir();

// Copies the real game data into a data folder as the local library keeps a
// downloaded game system ("BSData/wh40k-10e_main"); false without the data.
bool installRealGameSystem(const QString& dataDir);

// Whether a test that needs the real game data must fail without it rather than skip:
// under CI (CI=true) a skip would pass a run in which the data never loaded.
bool realDataRequired();

// Why the real game data is missing, naming where it was looked for.
std::string missingRealDataMessage();

// A temporary application data folder, set as VARNHOLD_DATA_DIR for its lifetime.
class TempDataDir {
public:
    TempDataDir();
    // Under that folder instead of the system's temporary one.
    explicit TempDataDir(const QString& parent);
    ~TempDataDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// Runs the event loop until the task finishes and returns its result; an
// error thrown by the task is rethrown here (QCoro::waitFor alone would wait
// forever for a task that throws).
template <typename T>
T run(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> t, std::exception_ptr& err) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(t);
        } catch (...) {
            err = std::current_exception();
        }
        co_return std::nullopt;
    };
    auto result = QCoro::waitFor(guarded(std::move(task), error));
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}
inline void run(QCoro::Task<>&& task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<> t, std::exception_ptr& err) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            err = std::current_exception();
        }
    };
    QCoro::waitFor(guarded(std::move(task), error));
    if (error) {
        std::rethrow_exception(error);
    }
}

// Spins the event loop until pred() holds or the time runs out; returns pred().
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace varnhold::test

// For a test that needs the real game data: when `present` is false the test fails under
// CI and is skipped elsewhere. Use in a test body or SetUp().
#define VARNHOLD_REQUIRE_REAL_DATA(present)                                     \
    do {                                                                        \
        if (!(present)) {                                                       \
            if (::varnhold::test::realDataRequired()) {                         \
                FAIL() << ::varnhold::test::missingRealDataMessage();           \
            }                                                                   \
            GTEST_SKIP() << ::varnhold::test::missingRealDataMessage();         \
        }                                                                       \
    } while (false)
