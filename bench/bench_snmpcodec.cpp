// The BER codec against the reference library net-snmp (libnetsnmp), in CPU time, at 1, 10
// and 25 bindings (the codec's limit), encode and decode timed apart:
//  - encode: a GetNextRequest built the way the session builds one, a PDU from identifier
//    texts and then the message (CreatePdu, AddVariable, BuildMessage), against
//    snmp_pdu_create, snmp_add_null_var and snmp_build;
//  - decode: a GetResponse of as many bindings of mixed types, ParseMessage alone against
//    snmp_parse alone, each into a fresh PDU that is freed again.
// Before timing, both sides' encodings and decoded fields are compared equal. Each figure
// ends with its ratio line.
//
//   build/bench/bench_snmpcodec [--benchmark_min_time=1]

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
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The array also holds the terminating zero, so its size is 7. The length is therefore passed
// everywhere as a plain 6.
const unsigned char kCommunity[] = "public";
// SidesAgree checks these counts and the reporter looks them up, so they must match the Arg values
// of the registrations below. A count registered there but absent here would be timed without a
// check or a ratio. None may exceed SNMP_MAX_BINDINGS, the length of the identifier list.
constexpr int BINDING_COUNTS[] = {1, 10, 25};

// The identifiers of the request: ifTable cells, as a walk of it asks for them.
struct CIdentifier
{
    // The same identifier in the two forms the libraries take: our codec reads dotted text,
    // net-snmp an array of arcs.
    std::string text;
    std::vector<oid> arcs;
};

// The list is built on the first call and shared by reference afterwards. SidesAgree makes that
// call before the timing starts, so no measured loop pays for building it.
const std::vector<CIdentifier> &Identifiers()
{
    static const std::vector<CIdentifier> identifiers = [] {
        std::vector<CIdentifier> list;
        for (int i = 0; i < SNMP_MAX_BINDINGS; ++i) {
            CIdentifier id;
            // The last two arcs vary with i, and no two entries are equal. For i = 0 they are 1
            // and 1, for i = 1 they are 2 and 1001, for i = 23 they are 2 and 2002. Arcs above 127
            // need more than one octet in BER, so short and long encodings are mixed.
            id.arcs = {
                1, 3, 6, 1, 2, 1, 2, 2, 1, oid(1 + i % 22), oid(1 + i / 22 + 1000 * (i % 3))};
            for (size_t k = 0; k < id.arcs.size(); ++k)
                id.text += (k ? "." : "") + std::to_string(id.arcs[k]);
            list.push_back(id);
        }
        return list;
    }();
    return identifiers;
}

// A GetResponse of n bindings of mixed types, as an agent sends it.
std::vector<unsigned char> Reply(int n)
{
    // Both decoders are fed from this one function, so they parse identical bytes. The types cycle
    // with i % 4: one binding is a lone string, while ten give three strings, three integers, two
    // counters and two identifiers.
    CAsnCodec codec;
    auto pdu = codec.CreatePdu(SNMP_MSG_RESPONSE);
    pdu->m_nRequestId = 0x01020304;
    static const unsigned char kDescr[] = "Linux vm 6.1.0 #1 SMP PREEMPT_DYNAMIC x86_64";
    static const char kOidText[] = "1.3.6.1.4.1.8072.3.2.10";
    unsigned char oidValue[SNMP_MAX_OID_LEN];
    // Goes in as the room in oidValue and is used afterwards as the length of the packed
    // identifier.
    int nOidValue = sizeof oidValue;
    if (!codec.OidTextToPacked(kOidText, int(sizeof kOidText - 1), oidValue, nOidValue))
        std::abort();
    for (int i = 0; i < n; ++i) {
        const CIdentifier &id = Identifiers()[i];
        const int nText = int(id.text.size());
        switch (i % 4) {
        case 0:
            codec.AddVariable(pdu.get(), ASN_OCTET_STR, id.text.c_str(), nText, 0, kDescr,
                              int(sizeof kDescr - 1));
            break;
        case 1:
            // Gives negative integers: i = 1 stores -2 as 0xFFFFFFFE, which SidesAgree reads back
            // as signed on both sides.
            codec.AddVariable(pdu.get(), ASN_INTEGER, id.text.c_str(), nText, uint32_t(-1 - i));
            break;
        case 2:
            // The value lies above the signed 32-bit maximum of 2147483647, so a decoder that
            // treated counters as signed would show up. With its top bit set it also takes a
            // leading zero octet in BER.
            codec.AddVariable(pdu.get(), ASN_COUNTER, id.text.c_str(), nText, 3000000000u + i);
            break;
        default:
            codec.AddVariable(pdu.get(), ASN_OBJECT_ID, id.text.c_str(), nText, 0, oidValue,
                              nOidValue);
            break;
        }
    }
    std::vector<unsigned char> message(SNMP_MAX_MESSAGE);
    int nLength = int(message.size());
    if (codec.BuildMessage(pdu.get(), message.data(), nLength, SNMP_VERSION_1, kCommunity, 6) != 0)
        std::abort();
    // Cut to the octets written, because the callers pass the vector's size to the parsers as the
    // message length.
    message.resize(size_t(nLength));
    return message;
}

// Only fills in the structure; no session is opened and no socket is used. The community pointer
// refers to the static array, so the returned copy stays valid and must not free it.
netsnmp_session Session()
{
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_1;
    session.community = const_cast<u_char *>(kCommunity);
    session.community_len = 6;
    return session;
}

// Ours, as CSnmpEng builds a request.
int EncodeOurs(CAsnCodec &codec, int n, unsigned char *buffer, int nRoom, int nRequestId)
{
    // A new PDU per call is part of the measured work, as snmp_pdu_create and snmp_free_pdu are on
    // the other side.
    auto pdu = codec.CreatePdu(SNMP_MSG_GETNEXT);
    pdu->m_nRequestId = nRequestId;
    for (int i = 0; i < n; ++i) {
        const CIdentifier &id = Identifiers()[i];
        codec.AddVariable(pdu.get(), ASN_NULL, id.text.c_str(), int(id.text.size()));
    }
    // BuildMessage takes the room through this variable and leaves the message length in it.
    int nLength = nRoom;
    if (codec.BuildMessage(pdu.get(), buffer, nLength, SNMP_VERSION_1, kCommunity, 6) != 0)
        return -1;
    return nLength;
}

// net-snmp's: the message is built backwards at the end of the packet buffer.
int EncodeNetSnmp(netsnmp_session &session, int n, u_char *&packet, size_t &nPacketSize,
                  long nRequestId, const u_char *&pStart)
{
    netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_GETNEXT);
    request->reqid = nRequestId;
    request->msgid = nRequestId;
    request->version = SNMP_VERSION_1;
    for (int i = 0; i < n; ++i) {
        const CIdentifier &id = Identifiers()[i];
        snmp_add_null_var(request, id.arcs.data(), id.arcs.size());
    }
    size_t nLength = 0;
    // The buffer and its size are passed by address because snmp_build may reallocate the buffer.
    // It must therefore come from malloc, and the caller has to keep both updated values and free
    // the pointer it ends up with.
    const int rc = snmp_build(&packet, &nPacketSize, &nLength, &session, request);
    // Freed before the result is tested, so the failure path releases the request too.
    snmp_free_pdu(request);
    if (rc != 0)
        return -1;
#ifdef NETSNMP_USE_REVERSE_ASNENCODING
    // The message ends where the buffer ends: 40 octets in a buffer of 2000 start at offset 1960.
    pStart = packet + nPacketSize - nLength;
#else
    pStart = packet;
#endif
    return int(nLength);
}

void BM_EncodeOurs(benchmark::State &state)
{
    const int n = int(state.range(0));
    CAsnCodec codec;
    unsigned char buffer[SNMP_MAX_MESSAGE];
    for (auto _ : state) {
        if (EncodeOurs(codec, n, buffer, int(sizeof buffer), 0x01020304) <= 0)
            state.SkipWithError("encoding failed");
        // Makes the compiler treat the buffer as used, so the encoding cannot be dropped as dead
        // work.
        benchmark::DoNotOptimize(buffer);
    }
}

void BM_EncodeNetSnmp(benchmark::State &state)
{
    const int n = int(state.range(0));
    netsnmp_session session = Session();
    // Lives outside the loop together with packet, so a buffer enlarged in one iteration is reused
    // by the next.
    size_t nPacketSize = SNMP_MAX_MESSAGE;
    u_char *packet = static_cast<u_char *>(malloc(nPacketSize));
    for (auto _ : state) {
        const u_char *pStart = nullptr;
        if (EncodeNetSnmp(session, n, packet, nPacketSize, 0x01020304, pStart) <= 0)
            state.SkipWithError("net-snmp encoding failed");
        benchmark::DoNotOptimize(packet);
    }
    free(packet);
}

void BM_DecodeOurs(benchmark::State &state)
{
    const int n = int(state.range(0));
    // Built before the loop, so that encoding the reply is not counted as decoding time.
    const std::vector<unsigned char> reply = Reply(n);
    CAsnCodec codec;
    unsigned char community[SNMP_MAX_COMMUNITY];
    for (auto _ : state) {
        // Declared inside the loop so that constructing and destroying the PDU is timed, matching
        // the create and free calls in BM_DecodeNetSnmp.
        CSnmpPdu pdu;
        // Set again for every parse, since the call receives it by reference as the room in
        // community.
        int nCommunity = sizeof community;
        if (codec.ParseMessage(&pdu, reply.data(), int(reply.size()), community, nCommunity) != 0)
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(pdu.m_nBindingCount);
    }
}

void BM_DecodeNetSnmp(benchmark::State &state)
{
    const int n = int(state.range(0));
    // Not const, unlike in BM_DecodeOurs, because snmp_parse takes a pointer to writable data.
    std::vector<unsigned char> reply = Reply(n);
    netsnmp_session session = Session();
    for (auto _ : state) {
        netsnmp_pdu *response = snmp_pdu_create(SNMP_MSG_RESPONSE);
        if (snmp_parse(nullptr, &session, response, reply.data(), reply.size()) != 0)
            state.SkipWithError("net-snmp decoding failed");
        benchmark::DoNotOptimize(response->variables);
        snmp_free_pdu(response);
    }
}

// The reporter finds results by name, such as "BM_EncodeOurs/10". Renaming one of these functions
// without changing Finalize would make its ratio disappear without an error.
BENCHMARK(BM_EncodeOurs)->Arg(1)->Arg(10)->Arg(25);
BENCHMARK(BM_EncodeNetSnmp)->Arg(1)->Arg(10)->Arg(25);
BENCHMARK(BM_DecodeOurs)->Arg(1)->Arg(10)->Arg(25);
BENCHMARK(BM_DecodeNetSnmp)->Arg(1)->Arg(10)->Arg(25);

// Both sides do the same work: equal encodings, equal decoded fields.
bool SidesAgree()
{
    CAsnCodec codec;
    netsnmp_session session = Session();
    size_t nPacketSize = SNMP_MAX_MESSAGE;
    u_char *packet = static_cast<u_char *>(malloc(nPacketSize));
    bool ok = true;
    for (int n : BINDING_COUNTS) {
        unsigned char ours[SNMP_MAX_MESSAGE];
        const int nOurs = EncodeOurs(codec, n, ours, int(sizeof ours), 0x01020304);
        const u_char *pTheirs = nullptr;
        const int nTheirs = EncodeNetSnmp(session, n, packet, nPacketSize, 0x01020304, pTheirs);
        // Ours writes every length of a sequence in two octets, net-snmp the fewest: the
        // messages agree once both are decoded.
        CSnmpPdu fromOurs, fromTheirs;
        unsigned char community[SNMP_MAX_COMMUNITY];
        int nCommunity = sizeof community;
        // The length tests come first, so a failed encoding, with its -1 and possibly null start
        // pointer, never reaches ParseMessage.
        ok = ok && nOurs > 0 && nTheirs > 0 &&
             codec.ParseMessage(&fromOurs, ours, nOurs, community, nCommunity) == 0;
        nCommunity = sizeof community;
        ok = ok && codec.ParseMessage(&fromTheirs, pTheirs, nTheirs, community, nCommunity) == 0;
        // Both counts must equal n before the loop below dereferences GetBinding(i) for each i
        // below n.
        ok = ok && fromOurs.m_nBindingCount == n && fromTheirs.m_nBindingCount == n &&
             fromOurs.m_nCommand == fromTheirs.m_nCommand &&
             fromOurs.m_nRequestId == fromTheirs.m_nRequestId;
        for (int i = 0; ok && i < n; ++i)
            ok = fromOurs.GetBinding(i)->m_name == fromTheirs.GetBinding(i)->m_name &&
                 fromOurs.GetBinding(i)->m_nType == fromTheirs.GetBinding(i)->m_nType;

        std::vector<unsigned char> reply = Reply(n);
        CSnmpPdu decoded;
        nCommunity = sizeof community;
        ok = ok && codec.ParseMessage(&decoded, reply.data(), int(reply.size()), community,
                                      nCommunity) == 0;
        // Created even when an earlier check failed, so that reading its variables and freeing it
        // below need no special case.
        netsnmp_pdu *response = snmp_pdu_create(SNMP_MSG_RESPONSE);
        ok = ok && snmp_parse(nullptr, &session, response, reply.data(), reply.size()) == 0;
        ok = ok && decoded.m_nRequestId == response->reqid &&
             decoded.m_nCommand == response->command;
        const netsnmp_variable_list *var = response->variables;
        // net-snmp keeps its bindings in a linked list, ours are reached by index. If the list
        // ends early, var becomes null and the next check fails instead of reading through it.
        for (int i = 0; ok && i < n; ++i, var = var ? var->next_variable : nullptr) {
            const CSnmpVb *vb = decoded.GetBinding(i);
            // The length is compared before std::equal, which keeps that comparison within the
            // expected arcs.
            ok = var && vb && vb->m_nType == var->type &&
                 var->name_length == Identifiers()[i].arcs.size() &&
                 std::equal(var->name, var->name + var->name_length, Identifiers()[i].arcs.begin());
            if (!ok)
                break;
            // The types were just found equal, so one switch on our type also selects the right
            // member of net-snmp's value union.
            switch (vb->m_nType) {
            case ASN_OCTET_STR:
                ok = size_t(vb->m_nValueLen) == var->val_len &&
                     std::memcmp(vb->Octets(), var->val.string, var->val_len) == 0;
                break;
            case ASN_INTEGER:
                ok = vb->GetInt32() == *var->val.integer;
                break;
            case ASN_COUNTER:
                // net-snmp keeps the counter behind a pointer to signed long, so it is cast to
                // compare as unsigned.
                ok = vb->GetUInt32() == (unsigned long)(*var->val.integer);
                break;
            default: {
                // A packed identifier against net-snmp's arcs: compare their texts.
                char text[SNMP_MAX_OID_LEN];
                int nText = sizeof text;
                codec.PackedOidToText(vb->Octets(), vb->m_nValueLen, text, nText);
                std::string theirs;
                // val_len counts octets, not arcs: with 8-octet arcs, the ten arcs of the reply's
                // identifier value give 80 / 8 = 10.
                for (size_t k = 0; k < var->val_len / sizeof(oid); ++k)
                    theirs += (k ? "." : "") + std::to_string(var->val.objid[k]);
                ok = theirs == text;
            }
            }
        }
        snmp_free_pdu(response);
        if (!ok)
            std::fprintf(stderr, "bench_snmpcodec: the two sides differ at %d bindings\n", n);
    }
    free(packet);
    return ok;
}

// Prints the usual table, then a figure per operation and binding count, its ratio last.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char *op : {"Encode", "Decode"}) {
            for (int n : BINDING_COUNTS) {
                const std::string arg = "/" + std::to_string(n);
                const auto ours = m_times.find(std::string("BM_") + op + "Ours" + arg);
                const auto theirs = m_times.find(std::string("BM_") + op + "NetSnmp" + arg);
                // A benchmark filter may leave out one side of a pair, and then no figure is
                // printed. The last test keeps the division below from dividing by zero.
                if (ours == m_times.end() || theirs == m_times.end() || ours->second <= 0)
                    continue;
                std::printf("\n%s, %d binding%s (CPU time)\n", op, n, n == 1 ? "" : "s");
                std::printf("  ours     %9.0f ns\n  net-snmp %9.0f ns\n", ours->second,
                            theirs->second);
                // Above 1 means ours is faster: 1500 ns against our 500 ns prints 3.00.
                std::printf("  ratio net-snmp / ours (times as fast): %.2f\n",
                            theirs->second / ours->second);
            }
        }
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
    // Runs after the net-snmp settings above and before any timing, so a disagreement ends the
    // program with status 1 and no figures.
    if (!SidesAgree())
        return 1;
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
