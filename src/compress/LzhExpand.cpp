// Placeholder until the coder lands.
#include "compress/CodecEngine.h"
#include "compress/Coders.h"
namespace vl {
void LzhExpand(TCompThreadSafety&, int32_t) { throw Exception("LzhExpand: not implemented"); }
}  // namespace vl
