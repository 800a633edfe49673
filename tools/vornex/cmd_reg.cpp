// vornex reg export|import: the machine's registry as .reg text.
#include <iostream>

#include "platform/emulated/registry.h"
#include "platform/os/host_io.h"
#include "platform/os/host_posix.h"
#include "tools/vornex/cli.h"

namespace vornex::cli {

void RegisterReg(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* reg = app.add_subcommand("reg", "The machine's registry as .reg text");
  reg->require_subcommand(1);

  auto* exp =
      reg->add_subcommand("export", "Print the registry, or one key with everything below it");
  // Static so the option's storage outlives this function. Left empty (no KEY given), it exports
  // the whole registry.
  static std::string key;
  exp->add_option("KEY", key,
                  "A key such as HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft (default: all)");
  exp->callback([&] {
    run = [&] {
      auto machine = context.OpenMachine();
      auto text = machine->Registry().Export(key);
      // Export returns nothing for an unknown key, which becomes a kExitFailed error naming the
      // key.
      if (!text) throw CommandError(kExitFailed, "no such registry key: " + key);
      // In JSON mode the text goes into the result, with key null for a whole-registry export.
      // Otherwise the .reg text is written to standard output as Export returned it.
      if (context.json) {
        context.result["key"] =
            key.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(key);
        context.result["text"] = *text;
      } else {
        std::cout << *text;
      }
      return kExitOk;
    };
  });

  auto* imp =
      reg->add_subcommand("import", "Merge a .reg file (a host path) into the machine's registry");
  static std::string file;
  imp->add_option("FILE", file, "The .reg file")->required();
  imp->callback([&] {
    run = [&] {
      std::string text;
      std::error_code ec;
      // The host file is read before the machine is opened, so an unreadable file fails without
      // opening the machine.
      if (!os::ReadHostFile(os::HostPathFromUtf8(file), text, ec)) {
        throw CommandError(kExitFailed, "cannot read " + file + ": " + ec.message());
      }
      auto machine = context.OpenMachine();
      std::string error;
      // On failure Import fills error, which is reported after the file name. Flush runs only
      // after a successful import.
      if (!machine->Registry().Import(text, error)) {
        throw CommandError(kExitFailed, file + ": " + error);
      }
      machine->Flush();
      context.result["file"] = file;
      context.Print("Imported " + file);
      return kExitOk;
    };
  });
}

}  // namespace vornex::cli
