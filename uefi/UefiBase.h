// Base types of the UEFI environment, written from the UEFI specification's
// data-type table. Shared by the driver code (freestanding) and the host
// firmware used by the tests.
#pragma once

// Fixes the integer widths, the status encoding and the small shared structures on which the
// protocol and table headers build. The same definitions serve two compilers' targets, so sizes
// are asserted at compile time instead of being assumed. Status codes carry success, warning or
// error in one UINTN, and EFI_ERROR is the test that separates errors from the rest. GUIDs name
// the interfaces and GuidEquals compares them without any library.
typedef unsigned char      UINT8;
typedef signed char        INT8;
typedef unsigned short     UINT16;
typedef signed short       INT16;
typedef unsigned int       UINT32;
typedef signed int         INT32;
// long long is 64 bits on Windows and on 64-bit Linux alike, while long is only 32 bits on
// Windows; using long here would break the firmware flavour.
typedef unsigned long long UINT64;
typedef signed long long   INT64;
typedef UINT64             UINTN;
typedef INT64              INTN;
// A plain byte, not bool: converting 0x100 to it keeps the low byte and gives 0, where bool would
// give true.
typedef unsigned char      BOOLEAN;
typedef char               CHAR8;
// wchar_t is 2 bytes on Windows but 4 on Linux, so string literals for these interfaces take the u
// prefix, not L.
typedef char16_t           CHAR16;
typedef void               VOID;

typedef UINTN  EFI_STATUS;
typedef VOID  *EFI_HANDLE;
typedef VOID  *EFI_EVENT;
typedef UINTN  EFI_TPL;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

static_assert(sizeof(UINT8) == 1 && sizeof(UINT16) == 2 && sizeof(UINT32) == 4 && sizeof(UINT64) == 8);
static_assert(sizeof(UINTN) == 8 && sizeof(VOID *) == 8, "x64 only");
static_assert(sizeof(CHAR16) == 2 && sizeof(BOOLEAN) == 1);

// Test a BOOLEAN for non-zero instead of comparing it with TRUE: a value of 2 is true, yet differs
// from TRUE.
#define TRUE  ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)

#ifndef NULL
#define NULL nullptr
#endif

// Firmware interfaces use the Microsoft x64 calling convention. The firmware
// flavour targets x86_64-unknown-windows, where that is the native convention;
// the attribute is spelled out so that it holds whatever the default. The host
// flavour links the drivers with host code only, so it keeps the host ABI.
#if defined(UEFI_FIRMWARE_BUILD)
#define EFIAPI __attribute__((ms_abi))
#else
#define EFIAPI
#endif

// Status values.
#define EFI_ERROR_BIT 0x8000000000000000ULL
#define EFIERR(n)     (EFI_ERROR_BIT | (UINTN)(n))
// The error bit is the sign bit, so every error turns negative: EFI_NOT_FOUND, 0x800000000000000E,
// tests true. EFI_SUCCESS (0) and the warnings (1 to 5) test false.
#define EFI_ERROR(s)  (((INTN)(EFI_STATUS)(s)) < 0)

#define EFI_SUCCESS               ((EFI_STATUS)0)
#define EFI_LOAD_ERROR            EFIERR(1)
#define EFI_INVALID_PARAMETER     EFIERR(2)
#define EFI_UNSUPPORTED           EFIERR(3)
#define EFI_BAD_BUFFER_SIZE       EFIERR(4)
#define EFI_BUFFER_TOO_SMALL      EFIERR(5)
#define EFI_NOT_READY             EFIERR(6)
#define EFI_DEVICE_ERROR          EFIERR(7)
#define EFI_WRITE_PROTECTED       EFIERR(8)
#define EFI_OUT_OF_RESOURCES      EFIERR(9)
#define EFI_VOLUME_CORRUPTED      EFIERR(10)
#define EFI_VOLUME_FULL           EFIERR(11)
#define EFI_NO_MEDIA              EFIERR(12)
#define EFI_MEDIA_CHANGED         EFIERR(13)
#define EFI_NOT_FOUND             EFIERR(14)
#define EFI_ACCESS_DENIED         EFIERR(15)
#define EFI_NO_RESPONSE           EFIERR(16)
#define EFI_NO_MAPPING            EFIERR(17)
#define EFI_TIMEOUT               EFIERR(18)
#define EFI_NOT_STARTED           EFIERR(19)
#define EFI_ALREADY_STARTED       EFIERR(20)
#define EFI_ABORTED               EFIERR(21)
#define EFI_ICMP_ERROR            EFIERR(22)
#define EFI_TFTP_ERROR            EFIERR(23)
#define EFI_PROTOCOL_ERROR        EFIERR(24)
#define EFI_INCOMPATIBLE_VERSION  EFIERR(25)
#define EFI_SECURITY_VIOLATION    EFIERR(26)
#define EFI_CRC_ERROR             EFIERR(27)
#define EFI_END_OF_MEDIA          EFIERR(28)
// The numbering jumps from 28 to 31; the values are fixed by the interface and must not be closed
// up.
#define EFI_END_OF_FILE           EFIERR(31)
#define EFI_INVALID_LANGUAGE      EFIERR(32)
#define EFI_COMPROMISED_DATA      EFIERR(33)

// Warnings leave the top bit clear, so code that must notice one has to compare with EFI_SUCCESS.
// EFI_WARN_BUFFER_TOO_SMALL is 4 and unrelated to the error EFI_BUFFER_TOO_SMALL, which is
// 0x8000000000000005.
#define EFI_WARN_UNKNOWN_GLYPH    ((EFI_STATUS)1)
#define EFI_WARN_DELETE_FAILURE   ((EFI_STATUS)2)
#define EFI_WARN_WRITE_FAILURE    ((EFI_STATUS)3)
#define EFI_WARN_BUFFER_TOO_SMALL ((EFI_STATUS)4)
#define EFI_WARN_STALE_DATA       ((EFI_STATUS)5)

static_assert(EFI_INVALID_PARAMETER == 0x8000000000000002ULL);
static_assert(EFI_NOT_FOUND == 0x800000000000000EULL);
static_assert(EFI_SECURITY_VIOLATION == 0x800000000000001AULL);

struct EFI_GUID {
  // The first three fields are integers and are stored little-endian: 0x05AD34BA lies in memory as
  // BA 34 AD 05. Data4 keeps its written order.
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8  Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

// Byte-wise equality of two GUIDs (no library call, usable everywhere).
inline constexpr bool GuidEquals(const EFI_GUID &a, const EFI_GUID &b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// Circular doubly linked list entry: forward link first, back link second.
struct LIST_ENTRY {
  // In a circular list an empty head points to itself in both directions, so a zero-filled entry
  // is not an empty list.
  LIST_ENTRY *ForwardLink;
  LIST_ENTRY *BackLink;
};
static_assert(sizeof(LIST_ENTRY) == 16);

// Numbers follow position, so inserting an entry would shift all later ones; EfiConventionalMemory
// must stay 7.
enum EFI_MEMORY_TYPE : UINT32 {
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiMaxMemoryType
};
static_assert(EfiBootServicesData == 4 && sizeof(EFI_MEMORY_TYPE) == 4);

struct EFI_INPUT_KEY {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
};
static_assert(sizeof(EFI_INPUT_KEY) == 4);

#define SCAN_NULL   0x00
#define SCAN_UP     0x01
#define SCAN_DOWN   0x02
#define SCAN_RIGHT  0x03
#define SCAN_LEFT   0x04
#define SCAN_HOME   0x05
#define SCAN_END    0x06
#define SCAN_F1     0x0B
#define SCAN_F2     0x0C
#define SCAN_F7     0x11
#define SCAN_ESC    0x17
#define CHAR_BACKSPACE 0x0008
#define CHAR_LINEFEED  0x000A
#define CHAR_CARRIAGE_RETURN 0x000D

struct EFI_TIME {
  UINT16 Year;
  UINT8  Month;
  UINT8  Day;
  UINT8  Hour;
  UINT8  Minute;
  UINT8  Second;
  // Fills offset 7 so that Nanosecond starts at 8.
  UINT8  Pad1;
  UINT32 Nanosecond;
  INT16  TimeZone;
  UINT8  Daylight;
  UINT8  Pad2;
};
static_assert(sizeof(EFI_TIME) == 16);

// Variable attributes.
#define EFI_VARIABLE_NON_VOLATILE       0x00000001
#define EFI_VARIABLE_BOOTSERVICE_ACCESS 0x00000002
// Must be combined with EFI_VARIABLE_BOOTSERVICE_ACCESS; a non-volatile variable visible at
// runtime has 1 | 2 | 4 = 7.
#define EFI_VARIABLE_RUNTIME_ACCESS     0x00000004

// Yields a constant expression, which the layout static_asserts depend on.
#define OFFSET_OF(type, field) __builtin_offsetof(type, field)
