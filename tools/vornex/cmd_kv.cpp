// vornex kv export|import: a .kvd data file as JSON and back (host paths; "-" is standard
// input or output).
#include <iostream>
#include <iterator>

#include "base/error.h"
#include "platform/os/host_file_system.h"
#include "platform/os/host_io.h"
#include "platform/os/host_posix.h"
#include "store/kv_collection.h"
#include "store/kv_json.h"
#include "tools/vornex/cli.h"

namespace vornex::cli {

// Converts a .kvd data file to its JSON form and back through KVCollection, reading and writing
// host paths directly rather than a machine image. A "-" stands for standard input or output.
// Whenever the data itself goes to standard output, context.result is set to null so that no
// second document follows it.
void RegisterKv(CLI::App& app, Context& context, std::function<int()>& run) {
  auto* kv = app.add_subcommand("kv", "A .kvd data file as JSON and back");
  kv->require_subcommand(1);

  auto* exp = kv->add_subcommand("export", "Print a .kvd file as JSON");
  static std::string file;
  exp->add_option("FILE", file, "The .kvd file (a host path, or - for standard input)")->required();
  exp->callback([&] {
    run = [&] {
      auto collection = std::make_shared<KVCollection>();
      if (file == "-") {
        // UseBinaryInput is called before the raw bytes are read, and FromBytes is given "standard
        // input" as the name of the source.
        UseBinaryInput();
        std::string bytes(std::istreambuf_iterator<char>(std::cin), {});
        collection->FromBytes(bytes, "standard input");
      } else {
        os::HostFileSystem host;
        collection->Load(host, file);
      }
      // The data file's JSON form is the one document, with or without --json.
      std::cout << ToJsonText(*collection) << '\n';
      context.result = nullptr;
      return kExitOk;
    };
  });

  auto* imp = kv->add_subcommand("import", "Write a .kvd file from its JSON form");
  static std::string json;
  static std::string target;
  imp->add_option("JSON", json, "The JSON file (a host path, or - for standard input)")->required();
  imp->add_option("FILE", target, "The .kvd file to write (a host path, or - for standard output)")
      ->required();
  imp->callback([&] {
    run = [&] {
      std::string text;
      if (json == "-") {
        // The JSON text is read from standard input without UseBinaryInput, unlike the export's
        // .kvd bytes.
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
      } else {
        std::error_code ec;
        if (!os::ReadHostFile(os::HostPathFromUtf8(json), text, ec)) {
          throw CommandError(kExitFailed, "cannot read " + json + ": " + ec.message());
        }
      }
      std::shared_ptr<KVCollection> collection;
      // A parse error becomes a CommandError naming the source, with "standard input" used for -.
      try {
        collection = FromJsonText(text);
      } catch (const EngineError& e) {
        throw CommandError(kExitFailed,
                           (json == "-" ? "standard input" : json) + ": " + e.Description());
      }
      // Writing to - sends the bytes after UseBinaryOutput and leaves no JSON result; a path
      // target is saved and reported instead.
      if (target == "-") {
        UseBinaryOutput();
        std::cout << collection->ToBytes();
        context.result = nullptr;
        return kExitOk;
      }
      os::HostFileSystem host;
      collection->Save(host, target);
      context.result["file"] = target;
      context.Print("Wrote " + target);
      return kExitOk;
    };
  });
}

}  // namespace vornex::cli
