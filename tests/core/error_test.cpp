// The error model: texts and kinds read back from whatever was thrown, and
// results that hold either a value or an error.

#include "core/error.h"

#include <gtest/gtest.h>

#include <QList>

#include <functional>

using namespace varnhold;

namespace {

// Keeps the thrown object with its real type, so one table can hold errors of unrelated types. If
// raise returns normally the result is a null pointer, the same as in the "nothing thrown" case.
std::exception_ptr thrown(const std::function<void()>& raise)
{
    try {
        raise();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

TEST(ErrorModel, TextAndKindOfWhatWasThrown)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString text;
        ErrorKind kind;
    };
    const QList<Case> cases = {
        {"standard exception", thrown([] { throw std::runtime_error("disk full"); }), "disk full", ErrorKind::Unknown},
        {"kinded error", thrown([] { throw KindedError("slow down", ErrorKind::RateLimited); }), "slow down",
         ErrorKind::RateLimited},
        {"kind kept through a base catch",
         thrown([] {
             try {
                 throw KindedError("gone", ErrorKind::NotFound);
             } catch (const std::exception&) {
                 // A bare throw passes on the same object, which is still a KindedError. Throwing
                 // the caught reference by name would copy only its std::exception part and lose
                 // the kind.
                 throw;
             }
         }),
         "gone", ErrorKind::NotFound},
        {"kinded error without kind", thrown([] { throw KindedError("plain"); }), "plain", ErrorKind::Unknown},
        {"not an exception", thrown([] { throw 42; }), "unknown error", ErrorKind::Unknown},
        {"UTF-8 text", thrown([] { throw std::runtime_error("Fehler: Größe"); }), QStringLiteral("Fehler: Größe"),
         ErrorKind::Unknown},
        {"nothing thrown", nullptr, QString(), ErrorKind::Unknown},
    };
    // A thrown int has no text to read, so it gets a fixed one, while a null pointer gives an
    // empty text.
    for (const Case& c : cases) {
        EXPECT_EQ(errorText(c.error), c.text) << c.name;
        EXPECT_EQ(errorKind(c.error), c.kind) << c.name;
    }
    // This overload takes the exception itself, without an exception_ptr.
    EXPECT_EQ(errorText(std::logic_error("bad call")), QStringLiteral("bad call"));
}

TEST(ErrorModel, ResultHoldsAValueOrAnError)
{
    Result<QString> value(QStringLiteral("sha"));
    ASSERT_TRUE(value.ok());
    EXPECT_TRUE(static_cast<bool>(value));
    EXPECT_EQ(value.value(), QStringLiteral("sha"));

    const auto failed = Result<QString>::failure({ErrorKind::Network, QStringLiteral("refused")});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ErrorKind::Network);
    EXPECT_EQ(failed.error().message, QStringLiteral("refused"));

    // With no value to hold, a default-constructed Result<> means success.
    EXPECT_TRUE(Result<>().ok());
    const auto voidFailure = Result<>::failure({ErrorKind::NotFound, QStringLiteral("missing")});
    // Goes through the conversion to bool, which has to agree with ok().
    ASSERT_FALSE(voidFailure);
    EXPECT_EQ(voidFailure.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(voidFailure.error().message, QStringLiteral("missing"));
}
