/*
 * Runs fn once from a single-shot zero-interval timer owned by context; the timer schedules its
 * own deletion before calling fn.
 */
#include "util/yieldloop.h"

#include <QTimer>
#include <utility>

namespace qz {

void runAfterWaitingEvents(QObject* context, std::function<void()> fn) {
  auto* timer = new QTimer(context);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
    timer->deleteLater();
    fn();
  });
  timer->start(0);
}

}  // namespace qz
