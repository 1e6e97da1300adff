/*
 * Sets up the process and the Qt application, then runs the root's start-up from the event loop; a
 * start-up exception becomes exit code 1.
 */
#include "app_root.h"

#include "core/allocator_tuning.h"
#include "core/atomic_file.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <exception>

using namespace varnhold;

namespace {

QCoro::Task<> startOrQuit(AppRoot& root)
{
    try {
        co_await root.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Start-up failed: %s\n", e.what());
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    tuneAllocator();
    refuseTooLargeWrites();
    // Widgets-based: the damage calculator's charts draw through a graphics scene.
    QApplication application(argc, argv);
    AppRoot::prepareApplication();
    AppRoot root;
    // Queued until exec() runs, since QCoreApplication::exit does nothing before the loop has
    // started.
    QTimer::singleShot(0, &application, [&root]() { startOrQuit(root); });
    return application.exec();
}
