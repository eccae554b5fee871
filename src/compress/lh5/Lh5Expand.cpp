// Placeholder until the coder lands.
#include "compress/CodecEngine.h"
#include "compress/Coders.h"
namespace vl {
void Lh5Expand(TCompThreadSafety&, int32_t) { throw Exception("Lh5Expand: not implemented"); }
}  // namespace vl
