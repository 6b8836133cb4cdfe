// The command-line peers: dynamite, blast and node-pkware's two CLI tools. Each call
// runs the peer once in a fresh scratch directory, under a time limit and a
// file-size limit, and gives back what it wrote.
#ifndef ZORBEK_INTEROP_CLI_PEERS_H
#define ZORBEK_INTEROP_CLI_PEERS_H

#include "interop.h"

#include "cli_harness.h"

namespace interop {

struct peer_output {
    test::run_result run;
    bool has_output = false; // the output file exists
    bytes data;

    bool ok() const { return run.exited_ok() && has_output; }
    std::string describe() const;
};

// `dynamite IN OUT`. max_output bounds the file it writes: it never stops by
// itself on a cut-off stream, and ends on the failed write.
peer_output dynamite_explode(const bytes& stream, std::uint64_t max_output);

// `blast < IN > OUT` (zlib's decoder, built as its own test program).
peer_output blast_explode(const bytes& stream, std::uint64_t max_output);

// `node .../explode.js IN --output=OUT`.
peer_output node_pkware_explode(const bytes& stream, std::uint64_t max_output);

// `node .../implode.js IN --binary|--ascii --small|--medium|--large --output=OUT`.
peer_output node_pkware_implode(const bytes& input, unsigned literal_mode, unsigned dictionary_size);

} // namespace interop

#endif
