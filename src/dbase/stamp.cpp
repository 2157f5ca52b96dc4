// Whether an index still belongs to its table as the table now stands.
//
// An index is out of date when a rebuild of it did not finish (root and
// block count 0 in its header), or when a pack of ours moved the records
// since it was built: the table's pack generation (.DBF header bytes 12-13)
// differs from the one kept after the key expression in block 0 (bytes
// 504-511, "CRGN" and the generation).
#include "dbase/internal.h"

namespace dbi {

namespace {

constexpr int kGenerationAt = 504;
const char kGenerationMagic[4] = {'C', 'R', 'G', 'N'};

} // namespace

void stamp_read(Index& x, const unsigned char* block0) {
    const size_t elen = x.expr_text.size();
    x.stamped = elen < size_t(kGenerationAt - 24) &&
                std::memcmp(block0 + kGenerationAt, kGenerationMagic, 4) == 0;
    x.stamp = x.stamped ? uint16_t(get32(block0 + kGenerationAt + 4)) : 0;
}

void stamp_write(const Index& x, unsigned char* block0) {
    // No mark for generation 0, so files no pack has touched stay as they were.
    if (x.stamped && x.stamp != 0 && x.expr_text.size() < size_t(kGenerationAt - 24)) {
        std::memcpy(block0 + kGenerationAt, kGenerationMagic, 4);
        put32(block0 + kGenerationAt + 4, x.stamp);
    }
}

const char* ndx_stale_reason(const Index& x, const Table& t) {
    if (x.interrupted) return "its last rebuild did not finish";
    // A table no pack of ours has touched has generation 0: its indexes,
    // stamped or not, are as good as their writer left them.
    if (t.generation != 0 && (!x.stamped || x.stamp != t.generation))
        return "it predates the last pack";
    return nullptr;
}

bool ndx_out_of_date(const Index& x, const Table& t) {
    return ndx_stale_reason(x, t) != nullptr;
}

} // namespace dbi
