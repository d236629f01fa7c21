#pragma once
// Walks a list one item at a time where each step ends later (a network
// answer, a timer): forEachAsync(items, step, done) calls step(item, next)
// for the first item, and each call of next(true) moves to the following one;
// next(false) ends the walk early. done() runs once, after the last item or
// the early end. A step may call next at once (no recursion builds up) or
// from a later event; a second call of the same next is ignored. The walk
// owns no callback of its own, so nothing has to break a reference cycle:
// it is freed when the last next is dropped.
// Loop-thread use only, like the steps it runs.
#include <QList>

#include <functional>
#include <memory>
#include <utility>

namespace qz {

template <typename T>
void forEachAsync(QList<T> items, std::function<void(const T&, std::function<void(bool)>)> step,
                  std::function<void()> done) {
  struct Walk {
    QList<T> items;
    std::function<void(const T&, std::function<void(bool)>)> step;
    std::function<void()> done;
    qsizetype index = 0;
    bool waiting = false;  // a step runs and has not called its next yet
    bool inStep = false;   // inside step(): a next called now is picked up by run()
    bool over = false;

    static void finish(const std::shared_ptr<Walk>& w) {
      w->over = true;
      w->step = nullptr;
      auto d = std::move(w->done);
      w->done = nullptr;
      if (d) d();
    }
    static void run(const std::shared_ptr<Walk>& w) {
      while (!w->over) {
        if (w->index >= w->items.size()) return finish(w);
        const qsizetype i = w->index++;
        w->waiting = true;
        w->inStep = true;
        auto self = w;
        w->step(w->items.at(i), [self, i](bool goOn) { self->next(self, i, goOn); });
        w->inStep = false;
        if (w->over || w->waiting) return;  // ended, or the step goes on later
      }
    }
    void next(const std::shared_ptr<Walk>& w, qsizetype item, bool goOn) {
      if (over || !waiting || item != index - 1) return;  // late or repeated call
      waiting = false;
      if (!goOn) return finish(w);
      if (!inStep) run(w);
    }
  };
  auto w = std::make_shared<Walk>();
  w->items = std::move(items);
  w->step = std::move(step);
  w->done = std::move(done);
  Walk::run(w);
}

}  // namespace qz
