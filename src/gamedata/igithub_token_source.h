#pragma once

// Where the code-hosting client gets the extra access tokens kept by the
// document store. The cloud client fills it and registers itself in the
// service container under this type; until then the client has none.

#include <QCoroTask>
#include <QStringList>

namespace varnhold {

class IGithubTokenSource {
public:
    virtual ~IGithubTokenSource() = default;
    // The stored tokens; may throw.
    virtual QCoro::Task<QStringList> getGithubTokens() = 0;
};

// Yields no tokens.
class NoGithubTokenSource : public IGithubTokenSource {
public:
    QCoro::Task<QStringList> getGithubTokens() override { co_return QStringList{}; }
};

} // namespace varnhold
