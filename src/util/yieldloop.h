#pragma once
// Long work on the event loop is cut into slices; runAfterWaitingEvents
// schedules the next slice so that what is already waiting (a terminal's
// message, a printer's answer) is handled first. It uses a zero-interval
// timer, which the dispatcher serves after socket events, where
// QTimer::singleShot(0, ...) posts an event that is served before them and
// makes a message wait for one more slice. fn does not run if context is
// destroyed first (a null context: it always runs). Loop-thread use only.
#include <QObject>
#include <functional>

namespace qz {

void runAfterWaitingEvents(QObject* context, std::function<void()> fn);

}  // namespace qz
