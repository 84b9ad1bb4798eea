package app.ovra.engine.rules;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * The engine's rule table: for every rule of the PDF/UA-1, PDF/UA-2 and WCAG 2.2 machine profiles, keyed by
 * (specification, clause, test number), its Matterhorn Protocol 1.1 failure condition, its fix category, the editors
 * that can fix it, a short title, and plain-language explanation and how-to-fix texts. Specifications are named as
 * veraPDF names them ({@code ISO_14289_1}, {@code ISO_14289_2}, {@code ISO_32005}, {@code WCAG_2_2}). The data lives
 * in {@code rule-table.txt} beside this class.
 *
 * <p><b>Tier 1 ("tier1_auto") is exactly what Auto-Fix repairs.</b> Auto-Fix consults {@link #isTier1Auto} and
 * {@link #tier1Keys()}, so a rule is tier 1 only when a pixel-identical metadata or structure change always
 * repairs it without human judgement:
 * <ul>
 *   <li>PDF/UA identification in XMP: ISO_14289_1 5-1..5-5 and ISO_14289_2 5-1..5-5 (pdfuaid:part 1 or 2 with the
 *       pdfuaid prefix; for PDF/UA-2 also pdfuaid:rev 2024);</li>
 *   <li>/MarkInfo /Marked true: ISO_14289_1 6.2-1, ISO_14289_2 6.2-1;</li>
 *   <li>role-map entries that remap standard structure types are removed: ISO_14289_1 7.1-7;</li>
 *   <li>XMP metadata stream present in the catalog: ISO_14289_1 7.1-8, ISO_14289_2 8.11.1-2;</li>
 *   <li>dc:title present in XMP (from the document information title, else the first heading, else the file
 *       name): ISO_14289_1 7.1-9, ISO_14289_2 8.11.1-1;</li>
 *   <li>/ViewerPreferences /DisplayDocTitle true: ISO_14289_1 7.1-10, ISO_14289_2 8.11.2-1;</li>
 *   <li>/P of every structure element set to the element containing it: ISO_14289_1 7.1-12,
 *       ISO_14289_2 8.2.1-2;</li>
 *   <li>catalog /Lang present (all checks satisfied by a document language): ISO_14289_1 7.2-2, 7.2-21,
 *       7.2-22, 7.2-23, 7.2-24, 7.2-25, 7.2-30, 7.2-31, 7.2-32, 7.2-33, 7.2-34, and ISO_14289_2 8.4.4-1;</li>
 *   <li>/Tabs /S on every page with annotations: ISO_14289_1 7.18.3-1, ISO_14289_2 8.9.3.3-1.</li>
 * </ul>
 * The WCAG 2.2 profile reuses the ISO_14289_1 keys, so the same rules are tier 1 there.
 */
public final class RuleTable {
    public static final String TIER1_AUTO = "tier1_auto";
    public static final String TIER2_VISUAL = "tier2_visual";
    public static final String SOURCE_REQUIRED = "source_required";

    /** The editors a rule can route to, in the order the audit shows their buttons. */
    public static final List<String> EDITORS = List.of("tables", "alt-text", "forms", "metadata", "reading-order", "untagged");

    private static final String RESOURCE = "rule-table.txt";

    /** A rule's identity as the validator reports it. */
    public record Key(String specification, String clause, int testNumber) {
        @Override
        public String toString() {
            return specification + " " + clause + "-" + testNumber;
        }
    }

    /**
     * What the table says about a rule. {@code matterhornCode} is "" when no failure condition applies;
     * {@code editors} are the editors that can fix it, in {@link #EDITORS} order (possibly none);
     * {@code title} is null when the validation profile's own description serves as the title.
     */
    public record Entry(String matterhornCode, String fixCategory, List<String> editors, String title,
            String explanation, String howToFix) {}

    private record Family(String category, String explanation, String howToFix) {}

    private record Prefix(String specification, String clausePrefix, Entry entry) {}

    private static final Map<Key, Entry> EXACT;
    private static final List<Prefix> PREFIXES;
    private static final Set<Key> TIER1;

    static {
        Map<Key, Entry> exact = new LinkedHashMap<>();
        List<Prefix> prefixes = new ArrayList<>();
        load(exact, prefixes);
        Set<Key> tier1 = new LinkedHashSet<>();
        exact.forEach((k, e) -> {
            if (TIER1_AUTO.equals(e.fixCategory())) {
                tier1.add(k);
            }
        });
        for (Prefix p : prefixes) {
            if (TIER1_AUTO.equals(p.entry().fixCategory())) {
                // Auto-Fix needs exact keys; a whole family of rules is never repaired blindly.
                throw new IllegalStateException("rule table: tier 1 needs exact keys: " + p.clausePrefix());
            }
        }
        EXACT = Collections.unmodifiableMap(exact);
        PREFIXES = List.copyOf(prefixes);
        TIER1 = Collections.unmodifiableSet(tier1);
    }

    private RuleTable() {}

    /** The entry for a rule, or null when the table has none. */
    public static Entry lookup(String specification, String clause, int testNumber) {
        Entry e = EXACT.get(new Key(specification, clause, testNumber));
        if (e != null) {
            return e;
        }
        for (Prefix p : PREFIXES) {
            if (p.specification().equals(specification) && clause != null && clause.startsWith(p.clausePrefix())) {
                return p.entry();
            }
        }
        return null;
    }

    /** The entry for a rule; a rule the table does not know is shown as needing a visual review. */
    public static Entry lookupOrFallback(String specification, String clause, int testNumber) {
        Entry e = lookup(specification, clause, testNumber);
        if (e != null) {
            return e;
        }
        return new Entry("", TIER2_VISUAL, List.of(), null,
                "This check of the validation profile failed. It is not described in detail yet.",
                "Review the listed locations in the editors, or re-export the document from its source application.");
    }

    /** Whether Auto-Fix repairs this rule. */
    public static boolean isTier1Auto(String specification, String clause, int testNumber) {
        return TIER1.contains(new Key(specification, clause, testNumber));
    }

    /** Every rule Auto-Fix repairs, in table order. */
    public static Set<Key> tier1Keys() {
        return TIER1;
    }

    private static void load(Map<Key, Entry> exact, List<Prefix> prefixes) {
        InputStream in = RuleTable.class.getResourceAsStream(RESOURCE);
        if (in == null) {
            throw new IllegalStateException("rule table resource missing: " + RESOURCE);
        }
        Map<String, Family> families = new HashMap<>();
        try (BufferedReader r = new BufferedReader(new InputStreamReader(in, StandardCharsets.UTF_8))) {
            String line;
            int lineNo = 0;
            String famName = null;
            String famCategory = null;
            String explain = null;
            String fix = null;
            while ((line = r.readLine()) != null) {
                lineNo++;
                String t = line.strip();
                if (t.isEmpty() || t.startsWith("#")) {
                    continue;
                }
                if (t.startsWith("@family ")) {
                    String[] parts = t.substring(8).strip().split("\\s+");
                    if (parts.length != 2 || !isCategory(parts[1])) {
                        throw bad(lineNo, "family needs a name and a category");
                    }
                    famName = parts[0];
                    famCategory = parts[1];
                    explain = null;
                    fix = null;
                    continue;
                }
                if (t.startsWith("explain:") || t.startsWith("fix:")) {
                    if (famName == null) {
                        throw bad(lineNo, "text outside a family");
                    }
                    if (t.startsWith("explain:")) {
                        explain = t.substring(8).strip();
                    } else {
                        fix = t.substring(4).strip();
                    }
                    if (explain != null && fix != null) {
                        if (families.put(famName, new Family(famCategory, explain, fix)) != null) {
                            throw bad(lineNo, "family defined twice: " + famName);
                        }
                    }
                    continue;
                }
                String[] f = t.split("\\|", -1);
                if (f.length != 7) {
                    throw bad(lineNo, "expected 7 fields");
                }
                Family fam = families.get(f[4].strip());
                if (fam == null) {
                    throw bad(lineNo, "unknown family " + f[4]);
                }
                String code = f[3].strip();
                if (code.equals("-")) {
                    code = "";
                } else if (!code.matches("\\d{2}-\\d{3}")) {
                    throw bad(lineNo, "bad Matterhorn code " + code);
                }
                String title = f[6].strip();
                Entry entry = new Entry(code, fam.category(), editors(f[5].strip(), lineNo), title.isEmpty() ? null : title,
                        fam.explanation(), fam.howToFix());
                String spec = f[0].strip();
                String clause = f[1].strip();
                String test = f[2].strip();
                if (clause.endsWith("*")) {
                    if (!test.equals("*")) {
                        throw bad(lineNo, "a clause prefix needs test \"*\"");
                    }
                    prefixes.add(new Prefix(spec, clause.substring(0, clause.length() - 1), entry));
                    continue;
                }
                int testNumber;
                try {
                    testNumber = Integer.parseInt(test);
                } catch (NumberFormatException e) {
                    throw bad(lineNo, "bad test number " + test);
                }
                if (exact.put(new Key(spec, clause, testNumber), entry) != null) {
                    throw bad(lineNo, "rule listed twice");
                }
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** "-" or comma-separated editor names, returned in {@link #EDITORS} order. */
    private static List<String> editors(String field, int lineNo) {
        if (field.equals("-")) {
            return List.of();
        }
        Set<String> named = new LinkedHashSet<>();
        for (String e : field.split(",")) {
            String name = e.strip();
            if (!EDITORS.contains(name) || !named.add(name)) {
                throw bad(lineNo, "unknown or repeated editor \"" + name + "\"");
            }
        }
        List<String> ordered = new ArrayList<>(EDITORS);
        ordered.retainAll(named);
        return List.copyOf(ordered);
    }

    private static boolean isCategory(String c) {
        return c.equals(TIER1_AUTO) || c.equals(TIER2_VISUAL) || c.equals(SOURCE_REQUIRED);
    }

    private static IllegalStateException bad(int lineNo, String what) {
        return new IllegalStateException("rule table line " + lineNo + ": " + what);
    }
}
