#include "tools/sfxpack/run_command.h"

#include <exception>
#include <new>
#include <ostream>

#include "platform/host/changed_inputs.h"
#include "tools/sfxpack/help.h"
#include "tools/sfxpack/printable.h"

namespace sfx::pack {

namespace {

int Run(const Syntax& syntax, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const std::function<int(const Arguments&)>& body) {
  try {
    const Arguments parsed(args, syntax);
    if (parsed.HelpAsked()) {
      PrintCommandHelp(syntax, out);
      return 0;
    }
    return body(parsed);
  } catch (const UsageError& e) {
    err << "sfxpack: " << e.Message() << "\n" << UsageText(syntax) << "\n";
    return 2;
  } catch (const Exception& e) {
    // A message may quote a stored name: it reaches the terminal escaped.
    err << "sfxpack: " << Printable(host::TakeChangedInput().value_or(e.Message())) << "\n";
  } catch (const std::bad_alloc&) {
    err << "sfxpack: out of memory\n";
  } catch (const std::exception& e) {
    err << "sfxpack: " << Printable(e.what()) << "\n";
  }
  return 1;
}

}  // namespace

int RunCommand(const Syntax& syntax, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err, const std::function<int(const Arguments&)>& body) {
  const int code = Run(syntax, args, out, err, body);
  // What was read after the file shrank was zeros, whatever the command made of it.
  if (const auto changed = host::TakeChangedInput()) {
    err << "sfxpack: " << Printable(*changed) << "\n";
    return 1;
  }
  return code;
}

}  // namespace sfx::pack
