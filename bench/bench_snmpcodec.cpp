// Encoding a GetRequest and decoding its GetResponse, with our codec and with the reference
// library net-snmp (libnetsnmp) on the same datagrams, in one run; prints how many times
// faster ours is.
//
//   build-codec/bin/bench_snmpcodec [--benchmark_min_time=1]

#include "snmp/AsnCodec.h"
#include "snmp/SnmpPdu.h"

#include <benchmark/benchmark.h>

// net-snmp's configuration header must come before its other headers.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmp_impl.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// A real reply of snmpd to get-next 1.3.6.1.2.1.1: sysDescr.0, a 58-character OCTET STRING.
const unsigned char kReply[] = {
    0x30, 0x63, 0x02, 0x01, 0x00, 0x04, 0x06, 0x70, 0x75, 0x62, 0x6c, 0x69, 0x63, 0xa2, 0x56,
    0x02, 0x04, 0x01, 0x02, 0x03, 0x04, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x48, 0x30,
    0x46, 0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x04, 0x3a, 0x4c, 0x69,
    0x6e, 0x75, 0x78, 0x20, 0x76, 0x6d, 0x20, 0x36, 0x2e, 0x31, 0x38, 0x2e, 0x34, 0x34, 0x2d,
    0x66, 0x63, 0x2d, 0x76, 0x33, 0x32, 0x39, 0x36, 0x20, 0x23, 0x31, 0x20, 0x53, 0x4d, 0x50,
    0x20, 0x50, 0x52, 0x45, 0x45, 0x4d, 0x50, 0x54, 0x5f, 0x44, 0x59, 0x4e, 0x41, 0x4d, 0x49,
    0x43, 0x20, 0x40, 0x30, 0x20, 0x78, 0x38, 0x36, 0x5f, 0x36, 0x34};
const char kOidText[] = "1.3.6.1.2.1.1.1.0";
const oid kOid[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
const unsigned char kCommunity[] = "public";

void BM_OurCodec(benchmark::State &state)
{
    CAsnCodec codec;
    unsigned char buffer[SNMP_MAX_MESSAGE];
    unsigned char community[SNMP_MAX_COMMUNITY];
    char text[SNMP_MAX_OID_LEN];
    for (auto _ : state) {
        // What the session does for one request: build, then decode into the same PDU and
        // show the answered identifier.
        auto pdu = codec.CreatePdu(SNMP_MSG_GETNEXT);
        codec.AddVariable(pdu.get(), ASN_NULL, kOidText, int(sizeof kOidText - 1));
        int nLength = sizeof buffer;
        if (codec.BuildMessage(pdu.get(), buffer, nLength, 0, kCommunity, 6) != 0)
            state.SkipWithError("encoding failed");
        int nCommunity = sizeof community;
        if (codec.ParseMessage(pdu.get(), kReply, int(sizeof kReply), community, nCommunity) != 0)
            state.SkipWithError("decoding failed");
        const CSnmpVb *answer = pdu->LastBinding();
        int nText = sizeof text;
        codec.PackedOidToText(answer->Name(), answer->m_nNameLen, text, nText);
        benchmark::DoNotOptimize(buffer);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OurCodec);

void BM_NetSnmp(benchmark::State &state)
{
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_1;
    session.community = const_cast<u_char *>(kCommunity);
    session.community_len = 6;
    u_char *packet = static_cast<u_char *>(malloc(SNMP_MAX_MESSAGE));
    size_t nPacketSize = SNMP_MAX_MESSAGE;
    u_char reply[sizeof kReply];
    u_char community[SNMP_MAX_COMMUNITY];
    char text[SNMP_MAX_OID_LEN];
    for (auto _ : state) {
        netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_GETNEXT);
        snmp_add_null_var(request, kOid, sizeof kOid / sizeof kOid[0]);
        size_t nLength = 0;
        request->version = SNMP_VERSION_1;
        if (snmp_build(&packet, &nPacketSize, &nLength, &session, request) != 0)
            state.SkipWithError("net-snmp encoding failed");
        snmp_free_pdu(request);

        // The message header, then the PDU: the two public halves of its v1 decoder.
        std::memcpy(reply, kReply, sizeof kReply);
        netsnmp_pdu *response = snmp_pdu_create(SNMP_MSG_RESPONSE);
        size_t nLeft = sizeof kReply;
        size_t nCommunity = sizeof community;
        long nVersion = 0;
        u_char *p = snmp_comstr_parse(reply, &nLeft, community, &nCommunity, &nVersion);
        if (!p || snmp_pdu_parse(response, p, &nLeft) != 0)
            state.SkipWithError("net-snmp decoding failed");
        else
            snprint_objid(text, sizeof text, response->variables->name,
                          response->variables->name_length);
        snmp_free_pdu(response);
        benchmark::DoNotOptimize(packet);
        benchmark::DoNotOptimize(text);
    }
    free(packet);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetSnmp);

// Prints the usual table, then the ratio of the two.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto ours = m_times.find("BM_OurCodec");
        const auto theirs = m_times.find("BM_NetSnmp");
        if (ours != m_times.end() && theirs != m_times.end() && ours->second > 0)
            std::printf("GetRequest encode + GetResponse decode: ours %.0f ns, net-snmp %.0f ns; "
                        "ours is %.2fx as fast\n",
                        ours->second, theirs->second, theirs->second / ours->second);
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    // Quiet: no configuration files, no MIBs; only the BER code runs.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    setenv("MIBS", "", 1);
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
