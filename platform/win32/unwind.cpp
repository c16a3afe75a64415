// The stub's own stack unwinder for C++ exceptions, in place of libgcc's: the interface that the
// C++ run-time's throw, catch and personality routine call (_Unwind_RaiseException and the
// rest), for 32-bit x86 code whose frames the compiler describes in .eh_frame.
//
// libgcc's unwinder registers and sorts the frame descriptions, evaluates DWARF expressions and
// supports forced unwinding, threads and several modules: a quarter of the stub's size. The stub
// needs none of that. Here the descriptions are found in the running image's own .eh_frame
// section, searched one by one for each frame (a throw passes a few dozen frames of a few
// hundred descriptions), and only the call-frame instructions that the compiler emits for this
// target are understood. A frame that cannot be described ends the search, and the run-time
// then terminates, as it does when no handler exists.
//
// Unwinding runs in the two phases of the Itanium C++ ABI: the search for a handler, then the
// cleanups down to it and the jump into it.
#include <unwind.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The registers in DWARF numbering: eax, ecx, edx, ebx, esp, ebp, esi, edi, then eip.
constexpr int kRegisters = 9;
constexpr int kEsp = 4;
constexpr int kEip = 8;

struct Registers {
  std::uint32_t r[kRegisters];
};

enum class Rule : std::uint8_t { kSame, kUndefined, kOffset, kValueOffset, kRegister };

struct RegisterRule {
  Rule rule = Rule::kSame;
  std::int32_t value = 0;  // offset from the CFA, or a register number
};

// One row of the call-frame table: how to find the CFA and the caller's registers.
struct Row {
  int cfa_register = kEsp;
  std::int32_t cfa_offset = 0;
  std::uint32_t args_size = 0;
  std::array<RegisterRule, kRegisters> rules{};
};

}  // namespace

// What the personality routine sees of a frame: its registers, and what its description says.
struct _Unwind_Context {
  Registers regs;
  std::uint32_t cfa = 0;
  std::uint32_t args_size = 0;
  std::uint32_t region_start = 0;
  std::uint32_t lsda = 0;
  _Unwind_Personality_Fn personality = nullptr;
};

namespace {

constexpr std::uint8_t kOmit = 0xFF;
constexpr std::uint8_t kPcRelative = 0x10;
constexpr std::uint8_t kIndirect = 0x80;

class Reader {
 public:
  explicit Reader(const std::uint8_t* p) : p_(p) {}
  const std::uint8_t* At() const { return p_; }
  void Skip(std::uint32_t n) { p_ += n; }
  std::uint8_t U8() { return *p_++; }
  std::uint32_t U16() { return Fixed<std::uint16_t>(); }
  std::uint32_t U32() { return Fixed<std::uint32_t>(); }
  std::uint32_t Uleb() {
    std::uint32_t value = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t byte = *p_++;
      if (shift < 32) value |= std::uint32_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) return value;
    }
  }
  std::int32_t Sleb() {
    std::uint32_t value = 0;
    int shift = 0;
    std::uint8_t byte = 0;
    do {
      byte = *p_++;
      if (shift < 32) value |= std::uint32_t{byte & 0x7Fu} << shift;
      shift += 7;
    } while ((byte & 0x80) != 0);
    if (shift < 32 && (byte & 0x40) != 0) value |= ~std::uint32_t{0} << shift;
    return static_cast<std::int32_t>(value);
  }
  // A pointer in one of the DWARF exception-header encodings. Returns false for the encodings
  // that this target's compiler does not emit.
  bool Encoded(std::uint8_t encoding, std::uint32_t& out) {
    out = 0;
    if (encoding == kOmit) return true;
    const auto place = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p_));
    std::uint32_t value = 0;
    switch (encoding & 0x0F) {
      case 0x00:  // absolute, pointer size
      case 0x03:  // unsigned, 4 bytes
      case 0x0B:  // signed, 4 bytes
        value = U32();
        break;
      case 0x01:
        value = Uleb();
        break;
      case 0x09:
        value = static_cast<std::uint32_t>(Sleb());
        break;
      case 0x02:
        value = U16();
        break;
      case 0x0A:
        value = static_cast<std::uint32_t>(static_cast<std::int16_t>(U16()));
        break;
      default:
        return false;
    }
    const std::uint8_t application = encoding & 0x70;
    if (application != 0 && application != kPcRelative) return false;
    if (value == 0) return true;
    if (application == kPcRelative) value += place;
    if ((encoding & kIndirect) != 0) std::memcpy(&value, reinterpret_cast<const void*>(value), 4);
    out = value;
    return true;
  }

 private:
  template <typename T>
  std::uint32_t Fixed() {
    T value;
    std::memcpy(&value, p_, sizeof value);
    p_ += sizeof value;
    return value;
  }

  const std::uint8_t* p_;
};

struct Cie {
  std::uint32_t code_align = 1;
  std::int32_t data_align = 1;
  std::uint32_t return_column = kEip;
  std::uint8_t fde_encoding = 0;
  std::uint8_t lsda_encoding = kOmit;
  bool augmented = false;  // "z": FDEs carry an augmentation length
  std::uint32_t personality = 0;
  const std::uint8_t* instructions = nullptr;
  const std::uint8_t* end = nullptr;
};

bool ParseCie(const std::uint8_t* record, Cie& cie) {
  cie = Cie{};
  Reader in(record);
  const std::uint32_t length = in.U32();
  cie.end = record + 4 + length;
  in.Skip(4);  // the CIE identifier, 0
  const std::uint8_t version = in.U8();
  const char* augmentation = reinterpret_cast<const char*>(in.At());
  in.Skip(static_cast<std::uint32_t>(std::strlen(augmentation)) + 1);
  cie.code_align = in.Uleb();
  cie.data_align = in.Sleb();
  cie.return_column = version == 1 ? in.U8() : in.Uleb();
  if (augmentation[0] == 'z') {
    cie.augmented = true;
    const std::uint32_t size = in.Uleb();
    const std::uint8_t* data_end = in.At() + size;
    for (const char* a = augmentation + 1; *a != '\0'; ++a) {
      if (*a == 'P') {
        if (!in.Encoded(in.U8(), cie.personality)) return false;
      } else if (*a == 'L') {
        cie.lsda_encoding = in.U8();
      } else if (*a == 'R') {
        cie.fde_encoding = in.U8();
      } else if (*a != 'S') {
        return false;
      }
    }
    in = Reader(data_end);
  } else if (augmentation[0] != '\0') {
    return false;
  }
  cie.instructions = in.At();
  return true;
}

struct Fde {
  Cie cie;
  std::uint32_t pc_begin = 0;
  std::uint32_t lsda = 0;
  const std::uint8_t* instructions = nullptr;
  const std::uint8_t* end = nullptr;
};

// The image's .eh_frame section, found through its section table.
struct Section {
  const std::uint8_t* begin = nullptr;
  const std::uint8_t* end = nullptr;
};

Section FrameSection() {
  const auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  static constexpr char kName[IMAGE_SIZEOF_SHORT_NAME] = {'.', 'e', 'h', '_', 'f', 'r', 'a', 'm'};
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (std::memcmp(section->Name, kName, sizeof kName) == 0) {
      const std::uint8_t* begin = base + section->VirtualAddress;
      return {begin, begin + section->Misc.VirtualSize};
    }
  }
  return {};
}

// The description of the code at ip, if there is one.
bool FindFde(std::uint32_t ip, Fde& fde) {
  static const Section frames = FrameSection();
  for (const std::uint8_t* p = frames.begin; p + 8 <= frames.end;) {
    Reader in(p);
    const std::uint32_t length = in.U32();
    if (length == 0 || length == 0xFFFFFFFF) return false;  // the end, or 64-bit records
    const std::uint8_t* next = p + 4 + length;
    const std::uint8_t* id_at = in.At();
    const std::uint32_t cie_offset = in.U32();
    if (cie_offset != 0) {
      if (!ParseCie(id_at - cie_offset, fde.cie)) return false;
      std::uint32_t begin = 0;
      std::uint32_t range = 0;
      if (!in.Encoded(fde.cie.fde_encoding, begin) || !in.Encoded(fde.cie.fde_encoding & 0x0F, range))
        return false;
      if (ip >= begin && ip - begin < range) {
        fde.pc_begin = begin;
        const std::uint8_t* instructions = in.At();
        if (fde.cie.augmented) {
          const std::uint32_t size = in.Uleb();
          instructions = in.At() + size;
          if (fde.cie.lsda_encoding != kOmit && !in.Encoded(fde.cie.lsda_encoding, fde.lsda)) return false;
        }
        fde.instructions = instructions;
        fde.end = next;
        return true;
      }
    }
    p = next;
  }
  return false;
}

// Runs call-frame instructions up to the row that holds for ip. initial is the row after the
// CIE's own instructions, which DW_CFA_restore goes back to.
bool RunInstructions(const std::uint8_t* p, const std::uint8_t* end, const Fde& fde, std::uint32_t ip,
                     Row& row, const Row& initial) {
  constexpr int kDepth = 8;
  Row saved[kDepth];
  int depth = 0;
  std::uint32_t location = fde.pc_begin;
  const Cie& cie = fde.cie;
  const auto set = [&row](std::uint32_t reg, Rule rule, std::int32_t value) {
    if (reg < kRegisters) row.rules[reg] = {rule, value};
  };
  Reader in(p);
  while (in.At() < end) {
    const std::uint8_t op = in.U8();
    std::uint32_t advance = 0;
    switch (op >> 6) {
      case 1:
        advance = (op & 0x3F) * cie.code_align;
        break;
      case 2:
        set(op & 0x3F, Rule::kOffset, static_cast<std::int32_t>(in.Uleb()) * cie.data_align);
        continue;
      case 3:
        if ((op & 0x3F) < kRegisters) row.rules[op & 0x3F] = initial.rules[op & 0x3F];
        continue;
      default:
        break;
    }
    if (op >> 6 == 0) {
      switch (op) {
        case 0x00:  // nop
          continue;
        case 0x01: {  // set_loc
          std::uint32_t to = 0;
          if (!in.Encoded(cie.fde_encoding, to)) return false;
          if (to > ip) return true;
          location = to;
          continue;
        }
        case 0x02:
          advance = in.U8() * cie.code_align;
          break;
        case 0x03:
          advance = in.U16() * cie.code_align;
          break;
        case 0x04:
          advance = in.U32() * cie.code_align;
          break;
        case 0x05: {  // offset_extended
          const std::uint32_t reg = in.Uleb();
          set(reg, Rule::kOffset, static_cast<std::int32_t>(in.Uleb()) * cie.data_align);
          continue;
        }
        case 0x06: {  // restore_extended
          const std::uint32_t reg = in.Uleb();
          if (reg < kRegisters) row.rules[reg] = initial.rules[reg];
          continue;
        }
        case 0x07:  // undefined
          set(in.Uleb(), Rule::kUndefined, 0);
          continue;
        case 0x08:  // same_value
          set(in.Uleb(), Rule::kSame, 0);
          continue;
        case 0x09: {  // register
          const std::uint32_t reg = in.Uleb();
          const std::uint32_t from = in.Uleb();
          if (from >= kRegisters) return false;
          set(reg, Rule::kRegister, static_cast<std::int32_t>(from));
          continue;
        }
        case 0x0A:  // remember_state
          if (depth == kDepth) return false;
          saved[depth++] = row;
          continue;
        case 0x0B: {  // restore_state: the register and CFA rules; the arguments size stays
          if (depth == 0) return false;
          const std::uint32_t args_size = row.args_size;
          row = saved[--depth];
          row.args_size = args_size;
          continue;
        }
        case 0x0C:  // def_cfa
          row.cfa_register = static_cast<int>(in.Uleb());
          row.cfa_offset = static_cast<std::int32_t>(in.Uleb());
          continue;
        case 0x0D:  // def_cfa_register
          row.cfa_register = static_cast<int>(in.Uleb());
          continue;
        case 0x0E:  // def_cfa_offset
          row.cfa_offset = static_cast<std::int32_t>(in.Uleb());
          continue;
        case 0x11: {  // offset_extended_sf
          const std::uint32_t reg = in.Uleb();
          set(reg, Rule::kOffset, in.Sleb() * cie.data_align);
          continue;
        }
        case 0x12:  // def_cfa_sf
          row.cfa_register = static_cast<int>(in.Uleb());
          row.cfa_offset = in.Sleb() * cie.data_align;
          continue;
        case 0x13:  // def_cfa_offset_sf
          row.cfa_offset = in.Sleb() * cie.data_align;
          continue;
        case 0x14: {  // val_offset
          const std::uint32_t reg = in.Uleb();
          set(reg, Rule::kValueOffset, static_cast<std::int32_t>(in.Uleb()) * cie.data_align);
          continue;
        }
        case 0x15: {  // val_offset_sf
          const std::uint32_t reg = in.Uleb();
          set(reg, Rule::kValueOffset, in.Sleb() * cie.data_align);
          continue;
        }
        case 0x2E:  // GNU_args_size
          row.args_size = in.Uleb();
          continue;
        case 0x2F: {  // GNU_negative_offset_extended
          const std::uint32_t reg = in.Uleb();
          set(reg, Rule::kOffset, -static_cast<std::int32_t>(in.Uleb()) * cie.data_align);
          continue;
        }
        default:  // DWARF expressions and the rest: not emitted for this target's frames
          return false;
      }
    }
    if (location + advance > ip) return true;
    location += advance;
  }
  return true;
}

// Describes the frame that context.regs stands for: the personality routine's data and the CFA,
// with the row that gives its caller's registers. False when no description covers it.
bool Describe(_Unwind_Context& context, Row& row) {
  const std::uint32_t ra = context.regs.r[kEip];
  if (ra == 0) return false;
  // A return address follows its call, which may be the last instruction of the function.
  const std::uint32_t ip = ra - 1;
  Fde fde;
  if (!FindFde(ip, fde) || fde.cie.return_column != kEip) return false;
  Row initial;
  if (!RunInstructions(fde.cie.instructions, fde.cie.end, fde, 0xFFFFFFFF, initial, initial)) return false;
  row = initial;
  if (!RunInstructions(fde.instructions, fde.end, fde, ip, row, initial)) return false;
  if (row.cfa_register < 0 || row.cfa_register >= kRegisters) return false;
  context.cfa = context.regs.r[row.cfa_register] + static_cast<std::uint32_t>(row.cfa_offset);
  context.args_size = row.args_size;
  context.region_start = fde.pc_begin;
  context.lsda = fde.lsda;
  context.personality = reinterpret_cast<_Unwind_Personality_Fn>(fde.cie.personality);
  return true;
}

// Moves context to the caller of the frame it describes.
void Step(_Unwind_Context& context, const Row& row) {
  const Registers old = context.regs;
  const std::uint32_t cfa = context.cfa;
  for (int reg = 0; reg < kRegisters; ++reg) {
    const RegisterRule& r = row.rules[static_cast<std::size_t>(reg)];
    std::uint32_t& value = context.regs.r[reg];
    switch (r.rule) {
      case Rule::kSame:
        break;
      case Rule::kUndefined:
        value = 0;
        break;
      case Rule::kOffset:
        std::memcpy(&value, reinterpret_cast<const void*>(cfa + static_cast<std::uint32_t>(r.value)), 4);
        break;
      case Rule::kValueOffset:
        value = cfa + static_cast<std::uint32_t>(r.value);
        break;
      case Rule::kRegister:
        value = old.r[r.value];
        break;
    }
  }
  // By definition the caller's stack pointer, unless a rule says otherwise.
  if (row.rules[kEsp].rule == Rule::kSame) context.regs.r[kEsp] = cfa;
}

// Continues in the landing pad that the personality routine has set in context, with the
// registers of its frame. The stack pointer is that frame's at the call, less the arguments
// that the call had pushed.
[[noreturn]] void Install(const _Unwind_Context& context) {
  Registers target = context.regs;
  target.r[kEsp] += context.args_size;
  asm volatile(
      "movl 12(%0), %%ebx\n\t"
      "movl 20(%0), %%ebp\n\t"
      "movl 24(%0), %%esi\n\t"
      "movl 28(%0), %%edi\n\t"
      "movl 0(%0), %%eax\n\t"
      "movl 8(%0), %%edx\n\t"
      "movl 16(%0), %%esp\n\t"
      "jmp *32(%0)"
      :
      : "c"(&target)
      : "memory");
  __builtin_unreachable();
}

// The modes of sfx_unwind_entry: a new throw searches for its handler first; a resumed one
// carries on with the cleanups, and cannot come back.
enum Mode { kRaise = 0, kResume = 1 };

// Both phases, or only the second for a resumed exception.
_Unwind_Reason_Code Deliver(_Unwind_Exception* exception, const Registers& caller, int mode) {
  if (mode == kRaise) {
    _Unwind_Context context;
    context.regs = caller;
    for (;;) {
      Row row;
      if (!Describe(context, row)) return _URC_END_OF_STACK;
      if (context.personality != nullptr) {
        const _Unwind_Reason_Code found =
            context.personality(1, _UA_SEARCH_PHASE, exception->exception_class, exception, &context);
        if (found == _URC_HANDLER_FOUND) break;
        if (found != _URC_CONTINUE_UNWIND) return _URC_FATAL_PHASE1_ERROR;
      }
      Step(context, row);
    }
    // The handler's frame, recognised again in the second phase by its CFA.
    exception->private_1 = 0;
    exception->private_2 = context.cfa;
  }
  _Unwind_Context context;
  context.regs = caller;
  for (;;) {
    Row row;
    if (!Describe(context, row)) return _URC_FATAL_PHASE2_ERROR;
    const bool handler = context.cfa == exception->private_2;
    if (context.personality != nullptr) {
      const _Unwind_Action actions = _UA_CLEANUP_PHASE | (handler ? _UA_HANDLER_FRAME : 0);
      const _Unwind_Reason_Code result =
          context.personality(1, actions, exception->exception_class, exception, &context);
      if (result == _URC_INSTALL_CONTEXT) Install(context);
      if (result != _URC_CONTINUE_UNWIND) return _URC_FATAL_PHASE2_ERROR;
    }
    if (handler) return _URC_FATAL_PHASE2_ERROR;
    Step(context, row);
  }
}

}  // namespace

// Called through sfx_unwind_entry with the registers of the entry point's caller; returns only
// when a new exception cannot be delivered.
extern "C" _Unwind_Reason_Code sfx_unwind(_Unwind_Exception* exception, const Registers* caller, int mode) {
  const _Unwind_Reason_Code failure = Deliver(exception, *caller, mode);
  if (mode == kResume) std::abort();
  return failure;
}

// The entry points push their mode and go on here, where the stack holds the mode, the return
// address into their caller and the exception. This takes the caller's registers as they are at
// the call (the callee-saved ones unchanged, the stack pointer as it will be after the return,
// the return address), builds a Registers record below them and calls sfx_unwind.
extern "C" [[gnu::naked]] void sfx_unwind_entry() {
  asm("movl 8(%esp), %eax\n\t"
      "leal 8(%esp), %ecx\n\t"
      "movl 4(%esp), %edx\n\t"
      "pushl %edx\n\t"  // eip
      "pushl %edi\n\t"
      "pushl %esi\n\t"
      "pushl %ebp\n\t"
      "pushl %ecx\n\t"  // esp
      "pushl %ebx\n\t"
      "pushl $0\n\t"  // edx, ecx and eax are the caller's to lose
      "pushl $0\n\t"
      "pushl $0\n\t"
      "movl %esp, %ecx\n\t"
      "pushl 36(%ecx)\n\t"  // the mode
      "pushl %ecx\n\t"
      "pushl %eax\n\t"
      "call _sfx_unwind\n\t"
      "addl $52, %esp\n\t"  // the three arguments, the record and the mode
      "ret");
}

extern "C" [[gnu::naked]] _Unwind_Reason_Code _Unwind_RaiseException(_Unwind_Exception*) {
  asm("pushl $0\n\tjmp _sfx_unwind_entry");
}

// Only the C++ run-time calls this, to rethrow; it never unwinds by force.
extern "C" [[gnu::naked]] _Unwind_Reason_Code _Unwind_Resume_or_Rethrow(_Unwind_Exception*) {
  asm("pushl $0\n\tjmp _sfx_unwind_entry");
}

// Called at the end of a cleanup to carry the exception on.
extern "C" [[gnu::naked]] void _Unwind_Resume(_Unwind_Exception*) {
  asm("pushl $1\n\tjmp _sfx_unwind_entry");
}

extern "C" void _Unwind_DeleteException(_Unwind_Exception* exception) {
  if (exception->exception_cleanup != nullptr)
    exception->exception_cleanup(_URC_FOREIGN_EXCEPTION_CAUGHT, exception);
}

extern "C" _Unwind_Ptr _Unwind_GetIPInfo(_Unwind_Context* context, int* before_instruction) {
  *before_instruction = 0;
  return context->regs.r[kEip];
}

extern "C" void _Unwind_SetIP(_Unwind_Context* context, _Unwind_Ptr ip) {
  context->regs.r[kEip] = static_cast<std::uint32_t>(ip);
}

extern "C" void _Unwind_SetGR(_Unwind_Context* context, int reg, _Unwind_Word value) {
  if (reg >= 0 && reg < kRegisters) context->regs.r[reg] = static_cast<std::uint32_t>(value);
}

extern "C" void* _Unwind_GetLanguageSpecificData(_Unwind_Context* context) {
  return reinterpret_cast<void*>(context->lsda);
}

extern "C" _Unwind_Ptr _Unwind_GetRegionStart(_Unwind_Context* context) { return context->region_start; }

// Only for the data- and text-relative encodings, which this target does not use.
extern "C" _Unwind_Ptr _Unwind_GetDataRelBase(_Unwind_Context*) { return 0; }
extern "C" _Unwind_Ptr _Unwind_GetTextRelBase(_Unwind_Context*) { return 0; }

// Link-time optimisation gives a function that only gains cleanups by inlining the C language's
// personality routine (libgcc's, which would bring its unwinder back). Its tables have the same
// form as the C++ routine's, which handles cleanups alike.
extern "C" _Unwind_Reason_Code __gxx_personality_v0(int, _Unwind_Action, _Unwind_Exception_Class,
                                                    _Unwind_Exception*, _Unwind_Context*);
extern "C" _Unwind_Reason_Code __gcc_personality_v0(int version, _Unwind_Action actions,
                                                    _Unwind_Exception_Class exception_class,
                                                    _Unwind_Exception* exception, _Unwind_Context* context) {
  return __gxx_personality_v0(version, actions, exception_class, exception, context);
}
