// Fuzz target: the reader and the converter together on records that the
// fuzzer's bytes generate. Each record is converted as it is, then written as
// a document (keys in odd capitalisation and escaping, unknown keys, odd
// blanks) and read back: a record of valid UTF-8 must come back whole and
// convert the same; one with invalid UTF-8 must be refused and leave the
// target record zeroed.
#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "query2aql/entity/queryStruct.h"
#include "fuzz/conversionCheck.h"
#include "fuzz/fuzzFail.h"
#include "fuzz/queryTextCheck.h"
#include "fuzz/recordGenerator.h"
#include "fuzz/recordJson.h"
#include "query2aql/json/unmarshal.h"

using namespace query2aql;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static json::Reader reader;
    FuzzedDataProvider bytes(data, size);
    const entity::IncomingQueryJSON query = fuzzkit::GenerateRecord(bytes);
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (auto fault = fuzzkit::CheckConversion(query)) fuzzkit::Fail(*fault, input);

    const std::string document = fuzzkit::WriteDocument(query, [&](std::size_t n) {
        return bytes.ConsumeIntegralInRange<std::size_t>(0, n - 1);
    });
    entity::IncomingQueryJSON back;
    const auto status = reader.Read(document, back);
    if (fuzzkit::AllTextValid(query)) {
        if (!status) fuzzkit::Fail("a valid document was refused: " + status.error().Message(), document);
        if (!fuzzkit::SameRecord(back, query)) fuzzkit::Fail("the document did not read back as its record", document);
    } else {
        if (status) fuzzkit::Fail("a document with invalid UTF-8 was accepted", document);
        if (!fuzzkit::SameRecord(back, entity::IncomingQueryJSON{}))
            fuzzkit::Fail("a refused document changed the record", document);
        if (status.error().Message().find('\n') != std::string::npos)
            fuzzkit::Fail("an error message of more than one line", document);
    }
    return 0;
}
