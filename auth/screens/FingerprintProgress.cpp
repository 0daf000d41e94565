// What the fingerprint screens draw: the progress callbacks of the three
// screens, the screen itself and the choice of its message line.
#include "auth/screens/FingerprintDialog.h"
#include "auth/screens/Pictures.h"
#include "auth/screens/ScreenState.h"

#include "auth/PasswordRecords.h"
#include "auth/base/DialogConstruction.h"
#include "strings/DriverStrings.h"
#include "support/Globals.h"
#include "support/HiiStrings.h"
#include "support/Memory.h"
#include "support/Pool.h"

namespace {


// The extra lines of the identification and method screens.
constexpr UINT16 kIdentifyLineIds[] = {STR_SELECT_A_USER};
constexpr UINT16 kMethodLineIds[] = {STR_ENTER_PASSWORD_OR, STR_SWIPE_FINGERPRINT_TO_AUTHENTICATE};
constexpr UINTN kMethodLineCount = sizeof(kMethodLineIds) / sizeof(kMethodLineIds[0]);

FingerprintScreenState &State() { return gScreenState.Fingerprint; }

// The largest picture a report may hand over; the screens' own are below
// 40 KiB.
constexpr UINT32 kMaxPictureBytes = 4u * 1024 * 1024;
constexpr UINTN kBmpPixelOffset = 10;
constexpr UINTN kBmpInfoSizeOffset = 14;
constexpr UINTN kBmpWidthOffset = 18;
constexpr UINTN kBmpHeightOffset = 22;
constexpr UINTN kBmpBitsOffset = 28;
constexpr UINT32 kBmpInfoHeaderBytes = 40;

// The size of the BMP file a progress report handed over, or 0 when it is no
// picture. The contract passes a bare pointer without a size, so the file's
// own header is all there is to go by: it must agree with itself. The file
// size it claims is the pixel offset plus the rows its width, height and bit
// depth make (each row padded to 4 bytes), and at most kMaxPictureBytes.
UINT32 CheckedBmpFileSize(const VOID *File) {
  const UINT32 FileSize = BmpFileSize(File);
  if (FileSize < kBmpHeadersBytes || FileSize > kMaxPictureBytes) return 0;
  const UINT32 PixelOffset = ReadBmp32(File, kBmpPixelOffset);
  const INT32 Width = static_cast<INT32>(ReadBmp32(File, kBmpWidthOffset));
  const INT32 Height = static_cast<INT32>(ReadBmp32(File, kBmpHeightOffset));
  const UINT8 *Bytes = static_cast<const UINT8 *>(File);
  const UINT32 Bits = static_cast<UINT32>(Bytes[kBmpBitsOffset]) | static_cast<UINT32>(Bytes[kBmpBitsOffset + 1]) << 8;
  if (Bytes[0] != 'B' || Bytes[1] != 'M' || ReadBmp32(File, kBmpInfoSizeOffset) < kBmpInfoHeaderBytes) return 0;
  if (PixelOffset < kBmpHeadersBytes || PixelOffset > FileSize || Width <= 0 || Height == 0) return 0;
  if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32) return 0;
  // In 64 bits nothing below overflows: width and height are below 2^31.
  const UINT64 Rows = Height < 0 ? static_cast<UINT64>(-static_cast<INT64>(Height)) : static_cast<UINT64>(Height);
  const UINT64 Stride = (static_cast<UINT64>(Width) * Bits + 31) / 32 * 4;
  return static_cast<UINT64>(PixelOffset) + Stride * Rows == FileSize ? FileSize : 0;
}

TextPromptService *GetTextPromptService() { return State().TextPrompt.Get(); }

// The picture a report is drawn with: the one passed, else none while a
// picture is shown already, else a fresh copy of the screen's built-in one.
// Null when that copy finds no pool: the screen then goes without.
VOID *PictureForReport(VOID *Passed, const UINT8 *BuiltIn, UINT32 BuiltInSize) {
  if (Passed != nullptr || State().PromptImage.Data != nullptr) return Passed;
  return PoolAllocateCopy(BuiltInSize, BuiltIn);
}

// A report that draws nothing still ends with the picture it was given.
EFI_STATUS DrawNothing(VOID *Picture, EFI_STATUS Reason) {
  PoolFreeAndClear(&Picture);
  State().LastPromptStatus = Reason;
  return EFI_SUCCESS;
}

// A choice made on the screen asks Capture to stop.
EFI_STATUS AfterDrawing(EFI_STATUS Shown) {
  State().LastPromptStatus = Shown;
  return Shown == EFI_SUCCESS ? EFI_ABORTED : EFI_SUCCESS;
}

// Choices (Count records, each with its position and no text yet) and their
// null-terminated pointer array.
[[nodiscard]] EFI_STATUS AllocateChoices(UINTN Count, PromptChoice **Choices, PromptChoice ***Pointers) {
  if (Count >= ~static_cast<UINTN>(0) / sizeof(PromptChoice)) return EFI_OUT_OF_RESOURCES;
  PoolPtr<PromptChoice> Records;
  if (Count > 0) {
    Records.Reset(static_cast<PromptChoice *>(PoolAllocateZeroed(Count * sizeof(PromptChoice))));
    if (!Records) return EFI_OUT_OF_RESOURCES;
  }
  PoolPtr<PromptChoice *> Array(static_cast<PromptChoice **>(PoolAllocateZeroed((Count + 1) * sizeof(PromptChoice *))));
  if (!Array) return EFI_OUT_OF_RESOURCES;
  for (UINTN Index = 0; Index < Count; ++Index) {
    PromptChoice &Choice = Records[Index];
    Choice.Value = static_cast<UINT8>(Index);
    Choice.Field1 = kPromptChoiceField;
    Choice.Field2 = kPromptChoiceField;
    Array[Index] = &Choice;
  }
  *Choices = Records.Release();
  *Pointers = Array.Release();
  return EFI_SUCCESS;
}

VOID ReleaseMethodCache() {
  MethodCache &Cache = State().Method;
  if (Cache.Choices != nullptr) {
    for (UINTN Index = 0; Index < Cache.KindCount; ++Index) PoolFreeAndClear(&Cache.Choices[Index].Text);
  }
  PoolFreeAndClear(&Cache.Choices);
  PoolFreeAndClear(&Cache.ChoicePointers);
  PoolFreeAndClear(&Cache.LineIds);
  PoolFreeAndClear(&Cache.Kinds);
  Cache.KindCount = 0;
  Cache.Valid = FALSE;
}

// The method choices of the record Handle: kept from an earlier report for
// the same record, else built anew. On failure nothing is kept, so the next
// report builds again.
[[nodiscard]] EFI_STATUS PrepareMethodCache(UINT64 Handle) {
  MethodCache &Cache = State().Method;
  if (Cache.Valid && Cache.Handle == Handle) return EFI_SUCCESS;
  ReleaseMethodCache();

  Cache.LineIds = static_cast<UINT16 *>(PoolAllocateZeroed(kMethodLineCount * sizeof(UINT16)));
  if (Cache.LineIds == nullptr) return EFI_OUT_OF_RESOURCES;
  for (UINTN Index = 0; Index < kMethodLineCount; ++Index) Cache.LineIds[Index] = kMethodLineIds[Index];

  EFI_STATUS Status = GetCredentialKinds(Handle, nullptr, &Cache.KindCount, &Cache.Kinds);
  if (!EFI_ERROR(Status)) Status = AllocateChoices(Cache.KindCount, &Cache.Choices, &Cache.ChoicePointers);
  if (EFI_ERROR(Status)) {
    ReleaseMethodCache();
    return Status;
  }

  for (UINTN Index = 0; Index < Cache.KindCount; ++Index) {
    CHAR16 *Text = nullptr;
    if (Cache.Kinds[Index] == kCredentialPassword) Text = GetDriverString(STR_PASSWORD);
    if (Cache.Kinds[Index] == kCredentialFingerprint) Text = GetDriverString(STR_FINGERPRINT);
    Cache.Choices[Index].Text = Text;
  }
  Cache.Handle = Handle;
  Cache.Valid = TRUE;
  return EFI_SUCCESS;
}

// The message lines of the progress codes that always show the same one.
struct ProgressMessage {
  UINT8 ProgressCode;
  UINT16 MessageId;
};
constexpr ProgressMessage kProgressMessages[] = {
    {4, STR_EMPTY_LINE},
    {kProgressNoVerdict, STR_EMPTY_LINE},
    {10, STR_SWIPE_FROM_JOINT_TO_TIP},
    {11, STR_SWIPE_FROM_JOINT_TO_TIP},
    {14, STR_SWIPE_FROM_JOINT_TO_TIP},
    {12, STR_SWIPE_SLOWER},
    {13, STR_SWIPE_FASTER},
};

// The message line of a progress code. HasPicture: a picture is shown.
UINT16 MessageFor(UINT8 ProgressCode, BOOLEAN HasPicture) {
  const FingerprintScreenState &S = State();
  // The sensor's waiting codes keep the line shown with the picture.
  if (ProgressCode <= 2 || ProgressCode == 255) return HasPicture ? S.LastMessageId : STR_FINGERPRINT_SPACER;
  if (ProgressCode == kProgressVerified) return S.FingerprintVerified ? STR_FINGERPRINT_VERIFIED : STR_FINGERPRINT_SPACER;
  for (const ProgressMessage &Message : kProgressMessages)
    if (Message.ProgressCode == ProgressCode) return Message.MessageId;
  return STR_FINGERPRINT_NOT_RECOGNIZED;
}

}  // namespace

EFI_STATUS EFIAPI OnIdentifyProgress(UINT8 ProgressCode, VOID *Picture, UINTN Context1, UINTN Context2) {
  Picture = PictureForReport(Picture, UsersImage, UsersImageSize);
  const FingerprintScreenState &S = State();
  if (S.IdentifyLabels == nullptr) return DrawNothing(Picture, EFI_NOT_STARTED);

  // The choices borrow the labels; only the records and the array are ours.
  PoolPtr<PromptChoice> Choices;
  PoolPtr<PromptChoice *> Pointers;
  if (EFI_ERROR(AllocateChoices(S.IdentifyCount, Choices.Slot(), Pointers.Slot()))) return DrawNothing(Picture, EFI_NOT_STARTED);
  for (UINTN Index = 0; Index < S.IdentifyCount; ++Index) Choices[Index].Text = S.IdentifyLabels[Index];

  return AfterDrawing(ShowFingerprintPrompt(ProgressCode, Picture, Pointers.Get(), kIdentifyLineIds, 1));
}

EFI_STATUS EFIAPI OnMethodProgress(UINT8 ProgressCode, VOID *Picture, UINTN Context1, UINTN Context2) {
  Picture = PictureForReport(Picture, FingerprintImage, FingerprintImageSize);
  FingerprintScreenState &S = State();
  if (S.MethodRecord == nullptr) return DrawNothing(Picture, EFI_NOT_STARTED);
  const EFI_STATUS Prepared = PrepareMethodCache(S.MethodRecord->Handle);
  if (EFI_ERROR(Prepared)) return DrawNothing(Picture, Prepared);

  const MethodCache &Cache = S.Method;
  const EFI_STATUS Shown = ShowFingerprintPrompt(ProgressCode, Picture, Cache.ChoicePointers, Cache.LineIds, kMethodLineCount);
  if (S.PromptSelection < Cache.KindCount) S.ChosenMethod = Cache.Kinds[S.PromptSelection];
  return AfterDrawing(Shown);
}

EFI_STATUS EFIAPI OnVerifyProgress(UINT8 ProgressCode, VOID *Picture, UINTN Context1, UINTN Context2) {
  Picture = PictureForReport(Picture, FingerprintImage, FingerprintImageSize);
  PromptChoice *NoChoices[1] = {nullptr};
  return AfterDrawing(ShowFingerprintPrompt(ProgressCode, Picture, NoChoices, nullptr, 0));
}

EFI_STATUS ShowFingerprintPrompt(UINT8 ProgressCode, VOID *Picture, PromptChoice **Choices, const UINT16 *LineIds,
                                 UINTN LineIdCount) {
  TextPromptService *Prompt = GetTextPromptService();
  if (Prompt == nullptr) {
    PoolFreeAndClear(&Picture);
    return EFI_NOT_STARTED;
  }
  if (LineIds == nullptr) LineIdCount = 0;

  FingerprintScreenState &S = State();
  const UINT16 Heading = ProgressCode == 0 ? STR_SWIPE_YOUR_FINGER : STR_EMPTY_LINE;
  const UINT16 Message = SelectFingerprintMessage(Picture, ProgressCode);
  const BOOLEAN SwipeAgain = Message == STR_FINGERPRINT_NOT_RECOGNIZED;
  const UINTN Capacity = LineIdCount + 2 + (SwipeAgain ? 1 : 0);

  // A line that cannot be built is left out; without an array at all the
  // screen gets an empty one.
  DialogArray<DialogLine> Lines;
  DialogLine *NoLines[1] = {nullptr};
  if (!EFI_ERROR(Lines.Allocate(Capacity))) {
    // The extra lines, the heading, the message, then "swipe again".
    const UINT16 Closing[] = {Heading, Message, STR_SWIPE_AGAIN};
    UINTN Count = 0;
    for (UINTN Index = 0; Index < Capacity; ++Index) {
      const UINT16 Id = Index < LineIdCount ? LineIds[Index] : Closing[Index - LineIdCount];
      (VOID) DialogAddLine(Lines.Get(), &Count, Id, Capacity);
    }
  }

  ++S.ShowCalls;
  const EFI_STATUS Status = Prompt->Show(S.PromptTitle, S.PromptImage.Data != nullptr ? &S.PromptImage : nullptr, nullptr,
                                         Choices, Lines ? Lines.Get() : NoLines, &S.PromptState, &S.PromptSelection,
                                         S.PromptSelectable);
  if (Status == EFI_SUCCESS || Status == EFI_ABORTED) S.PromptState = 0;
  if (ProgressCode == kProgressVerified) (VOID) gBS->Stall(kVerifiedMessageMicroseconds);

  return Status;
}

UINT16 SelectFingerprintMessage(VOID *Picture, UINT8 ProgressCode) {
  FingerprintScreenState &S = State();
  if (Picture != nullptr) {
    PoolFreeAndClear(&S.PromptImageCopy);
    // The header says how long the file is; a header that does not agree
    // with itself is no picture.
    const UINT32 Size = CheckedBmpFileSize(Picture);
    UINT8 *Copy = Size != 0 ? static_cast<UINT8 *>(PoolAllocateCopy(Size, Picture)) : nullptr;
    if (Copy == nullptr) ZeroBuffer(&S.PromptImage, sizeof(S.PromptImage));
    S.PromptImageCopy = Copy;
    PoolFreeAndClear(&Picture);
  }
  if (S.PromptImageCopy != nullptr) {
    S.PromptImage.Flags = 0;
    S.PromptImage.Kind = kImageKindBmp;
    S.PromptImage.Data = S.PromptImageCopy;
    S.PromptImage.Size = BmpFileSize(S.PromptImageCopy);
  }
  S.LastMessageId = MessageFor(ProgressCode, S.PromptImageCopy != nullptr);
  return S.LastMessageId;
}
