/*
 * Fills a 256-entry lookup table from two lead-byte ranges, both ends included.
 */
#include "codepage/leadbyte.h"

namespace velloran {

LeadBytes LeadBytes::Cp932() {
    LeadBytes rule;
    for (int b = 0x81; b <= 0x9F; ++b) rule.table_[b] = true;
    for (int b = 0xE0; b <= 0xFC; ++b) rule.table_[b] = true;
    return rule;
}

}  // namespace velloran
