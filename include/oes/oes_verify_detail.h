/* The verify detail: the text a component answers to GetErrMessage with
 * OES_VERIFYINFO (OES_GetErrMessage, OESV4_GetErrMessage) after a Verify,
 * whether that Verify passed or failed. It names each check the component
 * ran and how it came out, so that a host reports the checks one by one
 * instead of guessing them from the one Verify code. Any component may write
 * it; a component that writes something else (or nothing) is reported from
 * its Verify code alone.
 *
 * The grammar (bytes, ABNF-like):
 *
 *   detail = entry *( ";" entry )
 *   entry  = *WS name *WS ":" *WS state [ *WS "(" reason ")" ] *WS
 *   name   = ALPHA *( ALPHA / DIGIT / "-" / "_" / "." )
 *   state  = 1*( %x21-7E except ";" "(" ")" )
 *   reason = *( any byte except %x00-1F, %x7F, ";" "(" ")" )
 *   WS     = " " / HTAB
 *
 * A component writes each entry as "name: state" or "name: state (reason)"
 * and separates entries with "; ", for example
 *
 *   dataHash: ok; signature: fail (the signer's signature does not verify);
 *   signerInSeal: ok; seal: ok; certificate: ok; layout: v4
 *
 * (on one line). A reason holds no ";" and no parentheses: a writer puts ","
 * for ";" and "[" "]" for "(" ")", and a space for each control byte.
 * Trailing NUL bytes, white space and line ends after the last entry are
 * ignored.
 *
 * The checks a host reports, and what each covers:
 *   dataHash      the signed value's data hash is the digest of the document
 *   signature     the signer's signature over the signed part verifies
 *   signerInSeal  the signer's certificate is one the seal lists
 *   seal          the seal: its maker's signature, its validity at the sign time
 *   certificate   the signer certificate: valid at the sign time (and, where
 *                 the component checks one, its chain)
 *   timeStamp     a time-stamp of the signed value (reserved: not reported yet)
 * Each takes one of the states:
 *   ok            checked and passed
 *   fail          checked and failed
 *   not-checked   not looked at (a step before it failed, or the component
 *                 could not run it)
 *   unsupported   the component cannot check it (an algorithm it lacks)
 *   not-present   there is nothing to check (no time-stamp in the value)
 * A check the detail leaves out is told by the Verify code (0: ok; any other
 * code: not-checked).
 *
 * Any other name is the component's own entry (such as "layout: v4"), whose
 * state may be any word: hosts ignore the names they do not know, so new
 * entries never break a reader. The text is not a detail at all (and the
 * host falls back on the Verify code) when an entry does not follow the
 * grammar, when a check's state is not one of the five, or when a check is
 * named twice.
 *
 * One such entry has a meaning hosts may rely on: "chain", written by a
 * component that checks the signer's chain against roots of its own, in the
 * states of a check: how the chain part of "certificate" came out on its
 * own (not-checked: the component has no roots to check it against). A
 * "certificate" that fails with the same reason as "chain" failed for its
 * chain alone, which a host tells apart from a certificate that is not
 * valid (a signer whose issuer the component does not trust).
 *
 * A Verify that fails with a detail giving no check a state other than
 * not-checked tells the host that the component could not work (its store,
 * its keys), not that the signature is bad. */
#ifndef OES_OES_VERIFY_DETAIL_H
#define OES_OES_VERIFY_DETAIL_H

#define OES_DETAIL_DATA_HASH "dataHash"
#define OES_DETAIL_SIGNATURE "signature"
#define OES_DETAIL_SIGNER_IN_SEAL "signerInSeal"
#define OES_DETAIL_SEAL "seal"
#define OES_DETAIL_CERTIFICATE "certificate"
#define OES_DETAIL_TIME_STAMP "timeStamp"
/* The component's own chain check (above). */
#define OES_DETAIL_CHAIN "chain"

#define OES_DETAIL_OK "ok"
#define OES_DETAIL_FAIL "fail"
#define OES_DETAIL_NOT_CHECKED "not-checked"
#define OES_DETAIL_UNSUPPORTED "unsupported"
#define OES_DETAIL_NOT_PRESENT "not-present"

/* Between entries, and between an entry's name and its state, as written. */
#define OES_DETAIL_SEPARATOR "; "
#define OES_DETAIL_NAME_END ": "

#endif /* OES_OES_VERIFY_DETAIL_H */
