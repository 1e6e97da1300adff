#pragma once

// Shared set-up of the fuzz harnesses: a Qt application object for the code that
// expects one, and quiet logging so that the fuzzer's own output stays readable.
// Each harness is one source file, so the set-up hook is defined here once.
#include <QCoreApplication>
#include <QLoggingCategory>

namespace varnhold::fuzz {

inline void initialise()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
}

} // namespace varnhold::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    varnhold::fuzz::initialise();
    return 0;
}
