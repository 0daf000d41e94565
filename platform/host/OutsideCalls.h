// Every call a driver makes into an operation outside it — a slot of a maker
// component's table, a Boot or Runtime Service, an HII, PCD, SMBIOS,
// console or graphics operation — passes through one ledger. The ledger
// counts the calls of each operation and, when a test plans it, makes the
// Nth call of one operation fail once, fail from there on, or answer a
// warning; and it ends a run whose calls go past a budget (a runaway loop).
//
// Each table slot is wrapped once with Interpose<&Table::Slot>(Table, Name)
// where the firmware or the double fills the table. The wrapper asks the
// ledger before forwarding to the slot's own function:
//   - an operation that answers an EFI_STATUS fails with the planned status,
//     or answers EFI_WARN_STALE_DATA, in both cases without being carried
//     out (no output written); or it is carried out and then answers the
//     warning instead of what it answered;
//   - an operation that answers a value (a BOOLEAN, a number, a pointer)
//     fails by answering 0 / FALSE / null without being carried out;
//   - an operation that answers nothing fails by doing nothing.
// Pool allocation is not on the ledger: the allocation sweeps fail it
// through HostFirmware::FailNthAllocation and FailAllocationsWhere.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "uefi/Uefi.h"

namespace host {

// What an operation gives back, which decides how it fails.
enum class Answering { Status, Value, Nothing };

enum class FaultMode {
  FailOnce,         // the Nth call fails, later ones work
  FailFromThereOn,  // the Nth call and every later one fail
  WarnOnce,         // the Nth call answers a warning and does nothing
  DoneWithWarning,  // the Nth call is carried out and answers a warning
};
const char *FaultModeName(FaultMode Mode);

struct CallFault {
  std::string Operation;  // as named at Interpose, "PasswordStore.FindRecords"
  uint64_t Nth = 1;       // 1-based, counted since the ledger was last reset
  FaultMode Mode = FaultMode::FailOnce;
  EFI_STATUS Failure = EFI_DEVICE_ERROR;  // what a failing status operation answers
};

class OutsideCalls {
 public:
  enum class Verdict { Carry, Fail, Warn, CarryThenWarn };
  struct Operation {
    Answering Kind = Answering::Status;
    uint64_t Calls = 0;
  };

  // The one ledger of the process.
  static OutsideCalls &Ledger();

  // Counts one call of Name and says what to do with it. The call that goes
  // past the budget runs the budget's handler first (which may leave the
  // run for good); it and every later call fail while the budget is spent.
  Verdict Enter(const char *Name, Answering Kind);
  EFI_STATUS FailureStatus() const { return Plan_ ? Plan_->Failure : EFI_DEVICE_ERROR; }

  // Counts back to zero; the plan, the budget and the flags cleared.
  void Reset();
  // One fault at a time.
  void Plan(const CallFault &Fault);
  const std::optional<CallFault> &Planned() const { return Plan_; }
  // At most Calls outside calls from now on (0: no bound); OnSpent runs once,
  // at the first call past it.
  void SetBudget(uint64_t Calls, std::function<void()> OnSpent);

  // Operations called since the last reset, by name.
  const std::map<std::string, Operation> &Operations() const { return Operations_; }
  uint64_t Total() const { return Total_; }
  // The planned fault was applied at least once since the last reset.
  bool FaultApplied() const { return Applied_; }
  // The budget was spent since the last reset.
  bool BudgetSpent() const { return Spent_; }

 private:
  std::map<std::string, Operation> Operations_;
  std::optional<CallFault> Plan_;
  uint64_t Total_ = 0;
  uint64_t Budget_ = 0;
  std::function<void()> OnSpent_;
  bool Applied_ = false;
  bool Spent_ = false;
};

// ---- The wrapper of one table slot --------------------------------------------
template <auto Slot> struct Interposed;

template <class Table, class R, class... Args, R (*Table::*Slot)(Args...)> struct Interposed<Slot> {
  static inline R (*Own)(Args...) = nullptr;
  static inline const char *Name = nullptr;
  static inline Answering Kind = Answering::Status;

  static R Call(Args... A) {
    const OutsideCalls::Verdict V = OutsideCalls::Ledger().Enter(Name, Kind);
    if constexpr (std::is_void_v<R>) {
      if (V != OutsideCalls::Verdict::Fail) Own(A...);
    } else {
      if (V == OutsideCalls::Verdict::Fail || V == OutsideCalls::Verdict::Warn) {
        if constexpr (std::is_integral_v<R>) {
          if (Kind == Answering::Status)
            return static_cast<R>(V == OutsideCalls::Verdict::Warn ? EFI_WARN_STALE_DATA : OutsideCalls::Ledger().FailureStatus());
        }
        return R{};
      }
      R Result = Own(A...);
      if constexpr (std::is_integral_v<R>) {
        if (V == OutsideCalls::Verdict::CarryThenWarn && Kind == Answering::Status) return static_cast<R>(EFI_WARN_STALE_DATA);
      }
      return Result;
    }
  }
};

// The answering kind a slot's type implies: nothing for VOID, a status for
// EFI_STATUS, a value otherwise. A slot that answers a 64-bit value (UINT64
// and EFI_STATUS are one type) names Answering::Value itself.
template <class R> constexpr Answering AnsweringOf() {
  if constexpr (std::is_void_v<R>) return Answering::Nothing;
  else if constexpr (std::is_same_v<R, EFI_STATUS>) return Answering::Status;
  else return Answering::Value;
}

template <auto Slot> struct SlotResult;
template <class Table, class R, class... Args, R (*Table::*Slot)(Args...)> struct SlotResult<Slot> {
  using Type = R;
};

// Puts the ledger between the table's slot and its function. An empty slot
// stays empty; a slot wrapped already is left as it is.
template <auto Slot, class Table>
void Interpose(Table &T, const char *Name, Answering Kind = AnsweringOf<typename SlotResult<Slot>::Type>()) {
  using W = Interposed<Slot>;
  if (T.*Slot == nullptr || T.*Slot == &W::Call) return;
  W::Own = T.*Slot;
  W::Name = Name;
  W::Kind = Kind;
  T.*Slot = &W::Call;
}

}  // namespace host

// Puts one slot of a contract's table on the ledger under "Table.Slot".
#define HOST_OUTSIDE_CALL(TableObject, TableType, Slot) ::host::Interpose<&TableType::Slot>(TableObject, #TableType "." #Slot)
// The same for a slot that answers a 64-bit value rather than a status.
#define HOST_OUTSIDE_VALUE(TableObject, TableType, Slot) \
  ::host::Interpose<&TableType::Slot>(TableObject, #TableType "." #Slot, ::host::Answering::Value)
