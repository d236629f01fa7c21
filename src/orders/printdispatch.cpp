#include "orders/printdispatch.h"

namespace qz {

namespace {
std::unique_ptr<OrderPrintDispatch>& installed() {
  static std::unique_ptr<OrderPrintDispatch> d = std::make_unique<OrderPrintDispatch>();
  return d;
}
}  // namespace

OrderPrintDispatch& orderPrintDispatch() { return *installed(); }

void setOrderPrintDispatch(std::unique_ptr<OrderPrintDispatch> dispatch) {
  installed() = dispatch ? std::move(dispatch) : std::make_unique<OrderPrintDispatch>();
}

}  // namespace qz
