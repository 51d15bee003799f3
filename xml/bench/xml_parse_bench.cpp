// Throughput of the tokenizer alone, of the reusing compliance tree and of ParseXMLDocument
// on a message of the user-interface protocol's shape.
#include <benchmark/benchmark.h>

#include <string>

#include "xml/xml_document_parser.h"
#include "xml/xml_tree_parser_pl.h"

namespace {

std::string Message() {
  std::string m = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClientToUI>";
  for (int i = 0; i < 200; ++i)
    m += "\n\t<Item id=\"" + std::to_string(i) + "\" kind=\"fixlet\">\n\t\t<Name>Item &amp; more</Name>\n\t\t"
         "<Body><![CDATA[<b>bold</b>]]></Body>\n\t</Item>";
  return m + "\n</ClientToUI>";
}

void TokenizeOnly(benchmark::State& state) {
  std::string m = Message();
  for (auto _ : state) {
    SimpleXMLParserPL parser;
    parser.ScanMarkup(UText(m));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.size()));
}
BENCHMARK(TokenizeOnly);

void ReusedComplianceTree(benchmark::State& state) {
  std::string m = Message();
  XMLTreeParserPL parser;
  for (auto _ : state) {
    parser.ScanMarkup(UText(m));
    benchmark::DoNotOptimize(parser.Root());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.size()));
}
BENCHMARK(ReusedComplianceTree);

void ParseDocument(benchmark::State& state) {
  std::string m = Message();
  for (auto _ : state) benchmark::DoNotOptimize(ParseXMLDocument(UText(m)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.size()));
}
BENCHMARK(ParseDocument);

}  // namespace

BENCHMARK_MAIN();
