#pragma once
// pach's run-time error places: the check that found a failure, printed in
// the report as 0004:OOOO (the offsets in hexadecimal: 0x10 reads as 0010).
// The manual page lists each under DIAGNOSTICS.

#include "support/tool_support.hpp"

constexpr std::uint16_t patch_unit = 4;
constexpr ErrorPlace at_banner{patch_unit, 1};
constexpr ErrorPlace at_count_usage{patch_unit, 2};
constexpr ErrorPlace at_position_usage{patch_unit, 3};
constexpr ErrorPlace at_modified_seek{patch_unit, 4};
constexpr ErrorPlace at_inserted_size{patch_unit, 5};
constexpr ErrorPlace at_block_read{patch_unit, 6};
constexpr ErrorPlace at_block_write{patch_unit, 7};
constexpr ErrorPlace at_last_read{patch_unit, 8};
constexpr ErrorPlace at_last_write{patch_unit, 9};
constexpr ErrorPlace at_inserted_close{patch_unit, 0x10};
constexpr ErrorPlace at_modified_close{patch_unit, 0x11};
constexpr ErrorPlace at_inserted_seek{patch_unit, 0x12};
constexpr ErrorPlace at_room{patch_unit, 0x13};
constexpr ErrorPlace at_modified_flush{patch_unit, 0x14};
constexpr ErrorPlace at_journal{patch_unit, 0x15};
constexpr ErrorPlace at_put_back{patch_unit, 0x16};
constexpr ErrorPlace at_journal_end{patch_unit, 0x17};
constexpr ErrorPlace at_lock{patch_unit, 0x18};
constexpr ErrorPlace at_not_its_journal{patch_unit, 0x19};
constexpr ErrorPlace at_inserted_lock{patch_unit, 0x1A};
