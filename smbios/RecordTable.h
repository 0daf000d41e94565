// The table of records the driver adds, and the three passes over it:
// prepare every row, then build and add every record, then release every
// row. The passes never interleave: all strings and template patches exist
// before the first Add, and nothing is freed before the last.
#pragma once

#include "uefi/Uefi.h"

// Fills a row's string slots and patches its template.
typedef VOID (*RECORD_PREPARE)();
// Frees what the row's Prepare allocated.
typedef VOID (*RECORD_RELEASE)(const CHAR8 *const *Strings);

struct RecordEntry {
  // The formatted area: header and fixed fields, Length in its second byte.
  // Null ends the table. Writable: Prepare patches it in place.
  VOID *Template;
  // String 1 first, ended by a null entry (a provider that failed leaves a
  // null too, which ends the set there; so does an empty string, which the
  // set cannot carry); null for a record without strings.
  const CHAR8 *const *Strings;
  RECORD_PREPARE Prepare;             // may be null
  RECORD_RELEASE Release;             // may be null
  // Offsets of the template's string-number fields, ended by 0, and of a
  // field that counts the strings (0: none). The builder clears numbers, and
  // lowers the count, that lie beyond a string set cut short by a failed
  // allocation, so that no record names a string it does not carry.
  const UINT8 *StringFields;
  UINT8 StringCountField;
};

// Rows in the order records are prepared, added and released: types 0, 1,
// 2, 3, 11, 13, then the null end.
extern const RecordEntry gRecordTable[];

// The string slots of rows 1-5 (one more than strings, so the set is always
// ended), all null at load. Prepare stores pool strings into them;
// ReleaseStrings frees them without clearing the slots.
extern const CHAR8 *gBiosStrings[3 + 1];
extern const CHAR8 *gSystemStrings[6 + 1];
extern const CHAR8 *gBaseboardStrings[6 + 1];
extern const CHAR8 *gEnclosureStrings[4 + 1];
extern const CHAR8 *gOemStrings[4 + 1];

// Stores String into the string slot *Slot when there is one; a failed
// provider leaves the slot as it was.
inline VOID StoreString(const CHAR8 **Slot, CHAR8 *String) {
  if (String != nullptr) *Slot = String;
}

// Frees every entry among the first SlotCount that holds a string, first to
// last; a null array is left alone and the entries are not cleared. A
// provider that failed leaves a null that ends the record's string set, but
// the strings made behind it are still the row's: stopping at the first null
// would leak them.
VOID ReleaseStrings(const CHAR8 *const *Strings, UINTN SlotCount);

// The Release of a row with SlotCount string slots.
template <UINTN SlotCount> VOID ReleaseRowStrings(const CHAR8 *const *Strings) { ReleaseStrings(Strings, SlotCount); }

// Bytes of the record built for Row: the formatted area, then each string
// with its NUL and one NUL more; or the formatted area and two zero bytes
// when the row has no strings.
UINTN RecordSize(const RecordEntry &Row);

// Runs the prepare, build-and-add and release passes over gRecordTable.
// A record whose buffer cannot be allocated is skipped; Add failures are
// ignored.
VOID RunRecordTable();

// Empties every string slot and restores every template.
VOID ResetRecordTable();
