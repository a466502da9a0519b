// The engine's whole-file check, made for a step that must not act on a
// damaged file: a backup before it copies the file, a cheque before it goes
// onto paper. A file whose record chains were cut to agree with their counts,
// or whose records' packing, references or indexes the format shows damaged,
// reads as sound until the check walks it (at once when the background walk
// has made it already).
//
// GUI thread only; begins and ends a read transaction of its own when the
// caller holds none.
#pragma once

// Makes the check unless damage was met already; what it finds is reported,
// and so noted as damage met (korvexDatabase::damageMet). True when damage
// was met, by this check or before it.
bool wholeFileCheckFindsDamage();
