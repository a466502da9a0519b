// Record conversion for a schema change: rewriting one stored record of a
// table whose declaration changed into the declared layout
// (dbFieldDescriptor::convertedRecordSize and ::convertRecord, defined in
// schema_convert.cpp; declared with the other record operations in
// field_descriptor.h).
//
// Before a conversion dbTableDescriptor::matchStoredTable sets, for every
// field of the declared layout, oldType / oldOffset / oldSize to the column's
// stored type, offset and size, or oldType tpAbsent for a new column.
//
// Rules, per field of the new layout (old values read at oldOffset as oldType)
//  - Numbers: bool is "old value non-zero"; integers take the low bytes of the
//    old value (bool read unsigned); reals are truncated toward zero to a
//    64-bit integer first, NaN giving 0 and values beyond the 64-bit range
//    the nearest end of it; reals take the old value converted.
//  - 8-bit text from wide text goes through the ANSI code page (AnsiCodec),
//    wide text from 8-bit text likewise; same-kind texts are copied.
//  - References, rectangles and raw bytes are copied when the old column had
//    the same kind (raw: the shorter length); arrays are copied element by
//    element through the element's own conversion.
//  - A new column reads 0, false, an empty text, a null reference, an empty
//    array or zero bytes. Columns no longer declared are not copied.
//  - Texts and arrays are packed in declared order from the fixed size on;
//    array elements are raised to their alignment and their variable parts
//    count offsets from the element.
//
// The operations work on record bytes only (no locks, no file space): the
// caller gives the new record convertedRecordSize bytes, zeroed after its
// 12-byte header, and keeps the old bytes readable during the conversion.
#pragma once

#include "engine/field_descriptor.h"
