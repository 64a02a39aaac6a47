// Seal data and signed values for the detection benchmarks, built with the
// tests' DER encoder, and the bare decode they are measured against.
#pragma once

#include <benchmark/benchmark.h>
#include <openssl/asn1.h>

#include <cstddef>
#include <string>

#include "support/der_builder.h"

namespace bench {

// A version-4 signed value of about `size` bytes: the to-be-signed part
// (version, the seal with its picture, time, data hash, property, and two
// extensions under [0]), the signer's certificate, the algorithm and the
// signature.
inline std::string SignedValueV4(std::size_t size) {
  const std::string picture(size > 1024 ? size - 1024 : 16, '\x42');
  const std::string seal = der::Seq(der::Seq(der::Ia5("ES"), der::Integer(4), der::Ia5("seal-0001")),
                                    der::Seq(der::Ia5("png"), der::OctetString(picture), der::Integer(40)));
  const std::string extensions = der::ContextTag(
      0, der::Seq(der::Seq(der::Oid("1.2.156.10197.6.1.4.1"), der::OctetString("first value")),
                  der::Seq(der::Oid("1.2.156.10197.6.1.4.2"), der::Boolean(true), der::OctetString("second value"))));
  const std::string toSign = der::Seq(der::Integer(4), seal, der::GeneralizedTime("20260102030405Z"),
                                      der::BitString(std::string(32, '\x11')), der::Ia5("property"), extensions);
  return der::Seq(toSign, der::OctetString(std::string(600, '\x33')), der::Oid("1.2.156.10197.1.501"),
                  der::BitString(std::string(72, '\x44')));
}

// One d2i_ASN1_SEQUENCE_ANY of the bytes, and its release.
inline void BareDecode(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    ASN1_SEQUENCE_ANY* decoded = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(bytes.size()));
    benchmark::DoNotOptimize(decoded);
    sk_ASN1_TYPE_pop_free(decoded, ASN1_TYPE_free);
  }
}

}  // namespace bench
