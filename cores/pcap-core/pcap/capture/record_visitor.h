#pragma once
// What the reader's walk calls for every packet record, in file order. It
// borrows the caller's callable for the duration of one walk, so a walk needs
// neither a heap-allocated function object nor one record list per caller.
#include <memory>
#include <type_traits>

#include "usb-core/convert/capture_record.h"

namespace quillon {

class CaptureRecordVisitor {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, CaptureRecordVisitor> &&
             std::is_invocable_v<F&, const CaptureRecordView&>)
  CaptureRecordVisitor(F&& callable)  // NOLINT: converting on purpose, like a function reference
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        call_([](void* object, const CaptureRecordView& record) {
          (*static_cast<std::remove_reference_t<F>*>(object))(record);
        }) {}

  void operator()(const CaptureRecordView& record) const { call_(object_, record); }

 private:
  void* object_;
  void (*call_)(void*, const CaptureRecordView&);
};

}  // namespace quillon
