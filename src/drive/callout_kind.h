// What a call-out is about: the row kinds that make call-outs due.
#pragma once

namespace varnok {

enum class CalloutKind { kSign, kTime, kLimit, kLimitRelease, kCrossing, kSignal };

}  // namespace varnok
