// Dialog line and item arrays built from string ids, and whole message
// dialogs shown through DialogService in one call.
//
// A line or item array is a pool block of pointers with one slot more than
// its capacity, all null at the start, so it stays null-terminated whatever
// the number of records added. Each record and each text is a pool block of
// its own, owned through the array. Texts are fetched with
// GetDriverStringOrEnglish.
#pragma once

#include "contracts/DialogService.h"
#include "support/Pool.h"

// DialogService, located on the first call that finds it and kept for the
// driver's life (a failed lookup is retried on the next call).
// EFI_NOT_FOUND: absent. EFI_INVALID_PARAMETER: Service null.
[[nodiscard]] EFI_STATUS GetDialogService(DialogService **Service);

// Adds a line with the text of StringId at position *Count and counts it.
// EFI_INVALID_PARAMETER: Lines or Count null, Capacity 0.
// EFI_OUT_OF_RESOURCES: *Count already at Capacity, or no pool.
// EFI_NOT_FOUND: the id has no text.
// On failure the slot at *Count is left as it was and *Count is unchanged.
[[nodiscard]] EFI_STATUS DialogAddLine(DialogLine **Lines, UINTN *Count, UINT16 StringId, UINTN Capacity);
// As DialogAddLine for an item carrying Value.
[[nodiscard]] EFI_STATUS DialogAddItem(DialogItem **Items, UINTN *Count, UINT16 StringId, UINT64 Value, UINTN Capacity);

// Releases the text and the record of each of the first Count slots that
// holds a line, and nulls those slots. The array itself stays with the
// caller. Nothing for a null array.
VOID DialogFreeLines(DialogLine **Lines, UINTN Count);
// As DialogFreeLines for items.
VOID DialogFreeItems(DialogItem **Items, UINTN Count);

// Releases each of the first Count texts of an array of text blocks and
// nulls those slots. Nothing for a null array.
VOID DialogFreeTexts(CHAR16 **Texts, UINTN Count);

inline VOID DialogFreeEntries(DialogLine **Lines, UINTN Count) { DialogFreeLines(Lines, Count); }
inline VOID DialogFreeEntries(DialogItem **Items, UINTN Count) { DialogFreeItems(Items, Count); }
inline VOID DialogFreeEntries(CHAR16 **Texts, UINTN Count) { DialogFreeTexts(Texts, Count); }

// The owner of a null-terminated array of pool blocks: dialog lines or items
// (each with its text) or texts. Allocate gives Capacity + 1 zeroed slots,
// so the array stays terminated whatever is added; every entry and the
// array are released on scope exit (or by Reset).
template <class T> class DialogArray {
 public:
  DialogArray() = default;
  DialogArray(const DialogArray &) = delete;
  DialogArray &operator=(const DialogArray &) = delete;
  ~DialogArray() { Reset(); }

  // EFI_OUT_OF_RESOURCES: no pool, or a capacity whose array does not fit
  // in UINTN (then nothing is allocated). Releases what was held before.
  [[nodiscard]] EFI_STATUS Allocate(UINTN Capacity) {
    Reset();
    if (Capacity >= ~static_cast<UINTN>(0) / sizeof(T *) - 1) return EFI_OUT_OF_RESOURCES;
    EFI_STATUS Status = PoolAllocateInto(&Slots_, (Capacity + 1) * sizeof(T *));
    if (EFI_ERROR(Status)) return EFI_OUT_OF_RESOURCES;
    Capacity_ = Capacity;
    return EFI_SUCCESS;
  }
  T **Get() const { return Slots_; }
  UINTN Capacity() const { return Capacity_; }
  explicit operator bool() const { return Slots_ != nullptr; }
  T *&operator[](UINTN Index) const { return Slots_[Index]; }
  VOID Reset() {
    DialogFreeEntries(Slots_, Capacity_);
    PoolFreeAndClear(&Slots_);
    Capacity_ = 0;
  }

 private:
  T **Slots_ = nullptr;
  UINTN Capacity_ = 0;
};

// SelectItem's 10th and 11th arguments. The dialog service alone gives them
// a meaning; the driver hands them on from its caller untouched.
struct DialogServiceFlags {
  BOOLEAN Flag10;
  BOOLEAN Flag11;
};
inline constexpr DialogServiceFlags kNoDialogServiceFlags = {FALSE, FALSE};

// How a SelectItem dialog shows its items (its 12th argument).
enum class ListShape : BOOLEAN {
  Choices = FALSE,  // a list to choose from
  Buttons = TRUE,   // a message box: its items are its buttons
};

// Calls Dialog's SelectItem with the arguments every list of the driver
// passes between the items and Selected (0, TRUE, FALSE, 0), then Flags and
// Shape. Returns SelectItem's status; on success *Selected holds the value of
// the chosen item. Inline: each call is then the one SelectItem call it
// stands for.
[[nodiscard]] inline EFI_STATUS SelectFromList(DialogService *Dialog, CHAR16 *Title, DialogImage *Image,
                                               DialogLine **Lines, DialogItem **Items, UINTN *Selected,
                                               DialogServiceFlags Flags, ListShape Shape) {
  return Dialog->SelectItem(Title, Image, Lines, Items, 0, TRUE, FALSE, 0, Selected, Flags.Flag10, Flags.Flag11,
                            static_cast<BOOLEAN>(Shape));
}

// Shows a SelectItem dialog built from string ids and returns its status; on
// success *Selected holds the value of the chosen item. The variable
// arguments are LineCount line ids, then (only when ButtonId is 0) ItemCount
// item ids, each passed in a full 64-bit slot whose low 16 bits are the id.
// A non-zero ButtonId gives the single item of that text, value 0; otherwise
// each item id gives an item whose value is its position.
// A title without text is passed on as null; the lines stop before the first
// that cannot be added; an item that cannot be added ends the call with its
// status and no dialog. Everything allocated is released before returning.
// EFI_INVALID_PARAMETER: LineCount 0 or Selected null (nothing located).
// EFI_NOT_FOUND: no DialogService (nothing allocated).
// The items are shown as buttons (ListShape::Buttons), Flags handed on.
// Selected comes last before the ids: the variable arguments must follow a
// parameter that default promotion leaves alone.
[[nodiscard]] EFI_STATUS ShowDialogFromIds(UINT16 TitleId, UINT16 ButtonId, UINTN LineCount, UINTN ItemCount,
                                           DialogServiceFlags Flags, UINTN *Selected, ...);
// ShowDialogFromIds with the ids in a variable argument list.
[[nodiscard]] EFI_STATUS ShowDialogFromIdList(UINT16 TitleId, UINT16 ButtonId, UINTN LineCount, UINTN ItemCount,
                                              DialogServiceFlags Flags, UINTN *Selected, __builtin_va_list Ids);

// A message box: title, LineCount lines (ids in 64-bit slots as above) and
// the one button ButtonId. Returns when the user has dismissed it, with the
// status of ShowDialogFromIds.
// EFI_INVALID_PARAMETER: LineCount 0 or ButtonId 0 (nothing located).
[[nodiscard]] EFI_STATUS ShowMessageDialog(UINT16 TitleId, DialogServiceFlags Flags, UINT16 ButtonId, UINTN LineCount, ...);
