package app.ovra.engine.rules;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.protocol.EngineVersions;
import app.ovra.engine.validation.Profiles;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeSet;
import org.junit.jupiter.api.Test;
import org.verapdf.pdfa.validation.profiles.Rule;
import org.verapdf.pdfa.validation.profiles.RuleId;
import org.verapdf.pdfa.validation.profiles.ValidationProfile;

/**
 * The audit panel picks the editor buttons of an issue card from its Matterhorn code and clause alone, so the
 * rule table decides where the user is sent. This checks every PDF/UA-1 rule against the editor that can fix it.
 */
class AuditRoutingTest {
    /**
     * Expected buttons per rule: T tables, A alt-text drawer, F forms, M metadata editor, R reading order,
     * U untagged quick fix ("-" none), and the fix category. Rows: clause | tests | buttons | category.
     */
    private static final String[] EXPECTED = {
        "5        | 1-5                   | M  | tier1_auto",       // PDF/UA identification
        "6.1      | 1                     | -  | source_required",  // PDF version in the header
        "6.2      | 1                     | -  | tier1_auto",       // MarkInfo /Marked
        "7.1      | 1,2                   | R  | tier2_visual",     // artifacts and tagged content nested
        "7.1      | 3                     | RU | tier2_visual",     // untagged content
        "7.1      | 4                     | R  | source_required",  // Suspects
        "7.1      | 5,6                   | -  | source_required",  // unmapped or circular role map
        "7.1      | 7                     | -  | tier1_auto",       // standard type remapped
        "7.1      | 8                     | M  | tier1_auto",       // XMP metadata stream
        "7.1      | 9                     | -  | tier1_auto",       // dc:title
        "7.1      | 10                    | M  | tier1_auto",       // DisplayDocTitle
        "7.1      | 11                    | RU | tier2_visual",     // no structure tree (the scan banner offers tagging)
        "7.1      | 12                    | -  | tier1_auto",       // parent entries
        "7.2      | 2,21-25,30-33         | -  | tier1_auto",       // language, settled by the document language
        "7.2      | 3-16,36-39,41-43      | R  | tier2_visual",     // table structure
        "7.2      | 17-20,40              | R  | source_required",  // list structure
        "7.2      | 26-28                 | R  | source_required",  // table of contents structure
        "7.2      | 29                    | M  | tier2_visual",     // invalid language tag
        "7.2      | 34                    | M  | tier1_auto",       // document language
        "7.3      | 1                     | A  | tier2_visual",     // figure alternative text
        "7.4.2    | 1                     | R  | tier2_visual",     // heading levels
        "7.4.4    | 1-3                   | R  | tier2_visual",     // H and Hn headings
        "7.5      | 1,2                   | T  | tier2_visual",     // table headers
        "7.7      | 1                     | -  | source_required",  // formula alternative text
        "7.9      | 1,2                   | -  | source_required",  // note IDs
        "7.10     | 1,2                   | -  | source_required",  // optional content
        "7.11     | 1                     | -  | source_required",  // embedded files
        "7.15     | 1                     | -  | source_required",  // XFA
        "7.16     | 1                     | -  | source_required",  // encryption permissions
        "7.18.1   | 1,2                   | F  | source_required",  // annotation tagging and descriptions
        "7.18.1   | 3                     | F  | tier2_visual",     // form field tooltip
        "7.18.2   | 1                     | -  | source_required",  // TrapNet
        "7.18.3   | 1                     | -  | tier1_auto",       // tab order
        "7.18.4   | 1                     | F  | tier2_visual",     // widget in a Form element
        "7.18.4   | 2                     | F  | source_required",  // Form element with extra children
        "7.18.5   | 1,2                   | -  | source_required",  // links
        "7.18.6.2 | 1,2                   | -  | source_required",  // media clips
        "7.18.8   | 1                     | -  | source_required",  // printer's marks
        "7.20     | 1,2                   | -  | source_required",  // XObjects
        "7.21.*   | *                     | -  | source_required",  // fonts and Unicode mapping
    };

    /** The audit panel's routing, with every editor available (tables, forms, reading order, untagged items). */
    static String buttons(String code, String clause, int test) {
        StringBuilder b = new StringBuilder();
        if (code.contains("15-002") || code.contains("15-003") || code.contains("15-004") || clause.equals("7.5")) {
            b.append('T');
        }
        if (code.contains("13-004")) {
            b.append('A');
        }
        if (code.contains("28-002") || code.contains("28-010") || clause.startsWith("7.18.4") || clause.equals("7.18.1")) {
            b.append('F');
        }
        for (String c : new String[] {"06-001", "06-002", "07-001", "07-002", "11-001"}) {
            if (code.contains(c)) {
                b.append('M');
                break;
            }
        }
        if (code.startsWith("09-") || code.startsWith("14-") || code.startsWith("01-")) {
            b.append('R');
        }
        if (code.contains("01-005") || (clause.equals("7.1") && test == 3)) {
            b.append('U');
        }
        return b.length() == 0 ? "-" : b.toString();
    }

    private static String[] expected(String clause, int test) {
        for (String row : EXPECTED) {
            String[] f = row.split("\\|");
            String c = f[0].strip();
            boolean clauseMatches = c.endsWith("*") ? clause.startsWith(c.substring(0, c.length() - 1)) : clause.equals(c);
            if (clauseMatches && testsMatch(f[1].strip(), test)) {
                return new String[] {f[2].strip(), f[3].strip()};
            }
        }
        return null;
    }

    private static boolean testsMatch(String spec, int test) {
        if (spec.equals("*")) {
            return true;
        }
        for (String part : spec.split(",")) {
            String[] r = part.split("-");
            int lo = Integer.parseInt(r[0]);
            int hi = r.length == 2 ? Integer.parseInt(r[1]) : lo;
            if (test >= lo && test <= hi) {
                return true;
            }
        }
        return false;
    }

    /** The table entry of every rule of every profile, by "SPECIFICATION clause-test". */
    private static Map<String, RuleTable.Entry> everyRuleEntry() throws Exception {
        Map<String, RuleTable.Entry> entries = new LinkedHashMap<>();
        for (ValidationProfile profile : Profiles.get().all()) {
            for (Rule rule : profile.getRules()) {
                RuleId id = rule.getRuleId();
                String spec = id.getSpecification().name();
                entries.put(spec + " " + id.getClause() + "-" + id.getTestNumber(),
                        RuleTable.lookup(spec, id.getClause(), id.getTestNumber()));
            }
        }
        return entries;
    }

    private static List<Rule> ua1Rules() throws Exception {
        List<Rule> rules = new ArrayList<>();
        for (Rule r : Profiles.get().profile("ua1").getRules()) {
            if (r.getRuleId().getSpecification().name().equals("ISO_14289_1")) {
                rules.add(r);
            }
        }
        assertTrue(rules.size() > 100, "PDF/UA-1 profile read: " + rules.size());
        return rules;
    }

    @Test
    void everyPdfUa1RuleSendsTheCardToTheEditorThatFixesIt() throws Exception {
        List<String> wrong = new ArrayList<>();
        for (Rule rule : ua1Rules()) {
            RuleId id = rule.getRuleId();
            String key = id.getClause() + "-" + id.getTestNumber();
            String[] want = expected(id.getClause(), id.getTestNumber());
            if (want == null) {
                wrong.add(key + ": no expectation for this rule");
                continue;
            }
            RuleTable.Entry e = RuleTable.lookup("ISO_14289_1", id.getClause(), id.getTestNumber());
            String got = buttons(e.matterhornCode(), id.getClause(), id.getTestNumber());
            if (!got.equals(want[0]) || !e.fixCategory().equals(want[1])) {
                wrong.add(key + ": " + e.matterhornCode() + " routes to " + got + " as " + e.fixCategory()
                        + ", expected " + want[0] + " as " + want[1]);
            }
        }
        assertEquals(List.of(), wrong);
    }

    /**
     * Rules whose issues name the conditions their failed checks hit: every code (and combination) an issue can
     * carry sends the card where the table's code does. Rows: clause-test | codes an issue can carry.
     */
    private static final String[] RESOLVED = {
        "7.1-10     | 07-001; 07-002",
        "7.4.2-1    | 14-002; 14-003",
        "7.10-1     | 20-001; 20-002",
        "7.11-1     | 21-001; 21-001 28-016",
        "7.16-1     | 26-001; 26-002",
        "7.18.3-1   | 28-008; 28-009",
        "7.21.3.1-1 | 31-001; 31-002; 31-003; 31-001 31-002 31-003",
        "7.21.4.2-1 | 31-012; 31-013; 31-012 31-013",
        "7.21.4.2-2 | 31-014; 31-015; 31-014 31-015",
        "7.21.6-2   | 31-019; 31-020; 31-021; 31-022; 31-020 31-022; 31-021 31-022",
        "7.21.6-4   | 31-025; 31-026",
        "7.21.7-2   | 31-028; 31-029; 31-028 31-029",
    };

    @Test
    void conditionsNamedByFailedChecksRouteLikeTheTableCode() {
        List<String> wrong = new ArrayList<>();
        for (String row : RESOLVED) {
            String[] f = row.split("\\|");
            String rule = f[0].strip();
            int dash = rule.lastIndexOf('-');
            String clause = rule.substring(0, dash);
            int test = Integer.parseInt(rule.substring(dash + 1));
            String want = buttons(RuleTable.lookup("ISO_14289_1", clause, test).matterhornCode(), clause, test);
            for (String codes : f[1].split(";")) {
                List<String> routes = new ArrayList<>();
                routes.add(buttons(codes.strip(), clause, test));
                // "Begins with" tests see only the first code of several: each code alone must route the same.
                for (String code : codes.strip().split(" ")) {
                    routes.add(buttons(code, clause, test));
                }
                for (String got : routes) {
                    if (!got.equals(want)) {
                        wrong.add(rule + ": \"" + codes.strip() + "\" routes to " + got + ", the table's code to "
                                + want);
                    }
                }
            }
        }
        assertEquals(List.of(), wrong);
    }

    @Test
    void pdfUa1CodesAreMatterhornFailureConditionsOfTheRightCheckpoint() throws Exception {
        // Matterhorn checkpoints by PDF/UA-1 clause; a code from another checkpoint is a mix-up.
        Map<String, String> checkpoints = new LinkedHashMap<>();
        checkpoints.put("5", "06");
        checkpoints.put("7.1-1", "01");
        checkpoints.put("7.1-2", "01");
        checkpoints.put("7.1-3", "01");
        checkpoints.put("7.1-4", "01");
        checkpoints.put("7.1-5", "02");
        checkpoints.put("7.1-6", "02");
        checkpoints.put("7.1-7", "02");
        checkpoints.put("7.1-8", "06");
        checkpoints.put("7.1-9", "06");
        checkpoints.put("7.1-10", "07");
        checkpoints.put("7.3", "13");
        checkpoints.put("7.4", "14");
        checkpoints.put("7.5", "15");
        checkpoints.put("7.7", "17");
        checkpoints.put("7.9", "19");
        checkpoints.put("7.10", "20");
        checkpoints.put("7.11", "21");
        checkpoints.put("7.15", "25");
        checkpoints.put("7.16", "26");
        checkpoints.put("7.18", "28");
        checkpoints.put("7.20", "30");
        checkpoints.put("7.21", "31");
        List<String> wrong = new ArrayList<>();
        for (Rule rule : ua1Rules()) {
            RuleId id = rule.getRuleId();
            String code = RuleTable.lookup("ISO_14289_1", id.getClause(), id.getTestNumber()).matterhornCode();
            String key = id.getClause() + "-" + id.getTestNumber();
            String want = checkpoints.get(key);
            if (want == null) {
                for (Map.Entry<String, String> c : checkpoints.entrySet()) {
                    if (!c.getKey().contains("-")
                            && (id.getClause().equals(c.getKey()) || id.getClause().startsWith(c.getKey() + "."))) {
                        want = c.getValue();
                    }
                }
            }
            if (id.getClause().equals("7.2")) {
                // Clause 7.2 mixes language (11) with table, list and TOC syntax (09).
                want = code.startsWith("11-") ? "11" : "09";
            }
            if (want != null && !code.isEmpty() && !code.startsWith(want + "-")) {
                wrong.add(key + ": " + code + " is not in checkpoint " + want);
            }
        }
        assertEquals(List.of(), wrong);
        assertEquals("11-001", RuleTable.lookup("ISO_14289_1", "7.2", 34).matterhornCode());
        assertEquals("11-003", RuleTable.lookup("ISO_14289_1", "7.2", 2).matterhornCode());
        assertEquals("09-004", RuleTable.lookup("ISO_14289_1", "7.2", 15).matterhornCode());
        assertEquals("09-005", RuleTable.lookup("ISO_14289_1", "7.2", 17).matterhornCode());
        assertEquals("09-006", RuleTable.lookup("ISO_14289_1", "7.2", 26).matterhornCode());
    }

    @Test
    void howToFixTextsMatchTheirCategory() throws Exception {
        List<String> wrong = new ArrayList<>();
        for (Map.Entry<String, RuleTable.Entry> r : everyRuleEntry().entrySet()) {
            String key = r.getKey();
            RuleTable.Entry e = r.getValue();
            String fix = e.howToFix();
            switch (e.fixCategory()) {
                case RuleTable.TIER1_AUTO:
                    if (!fix.startsWith("Run Auto-Fix")) {
                        wrong.add(key + ": an Auto-Fix rule must say to run Auto-Fix");
                    }
                    break;
                case RuleTable.TIER2_VISUAL:
                    if (!fix.matches("(?s).*(Reading Order editor|Tables (editor|tab)|Alt-Text drawer|Forms tab"
                            + "|Edit Metadata|auto-tagging|Highlight the untagged).*")) {
                        wrong.add(key + ": a visual fix must name the editor");
                    }
                    break;
                default:
                    if (!fix.matches("(?s).*(source|full PDF editor|PDF editor|application).*")) {
                        wrong.add(key + ": a source fix must say where to fix it");
                    }
                    break;
            }
        }
        assertEquals(List.of(), wrong);
    }

    @Test
    void textsArePlainAndSpecific() throws Exception {
        List<String> wrong = new ArrayList<>();
        for (Map.Entry<String, RuleTable.Entry> r : everyRuleEntry().entrySet()) {
            String key = r.getKey();
            RuleTable.Entry e = r.getValue();
            for (String text : new String[] {e.explanation(), e.howToFix(), e.title() == null ? "" : e.title()}) {
                String lower = text.toLowerCase(Locale.ROOT);
                if (lower.contains("todo") || lower.contains("not described") || lower.contains("lorem")
                        || text.contains("{") || text.contains("%1")) {
                    wrong.add(key + ": placeholder text: " + text);
                }
                if (lower.contains("verapdf") && !text.contains(EngineVersions.verapdfVersion())) {
                    wrong.add(key + ": names veraPDF without the bundled version: " + text);
                }
            }
            if (e.explanation().length() < 40 || e.howToFix().length() < 30) {
                wrong.add(key + ": text too short to help");
            }
        }
        assertEquals(List.of(), wrong);
        // Every PDF/UA-1 rule has a title of its own, not the profile's long legal sentence.
        TreeSet<String> untitled = new TreeSet<>();
        for (Rule rule : ua1Rules()) {
            RuleId id = rule.getRuleId();
            if (RuleTable.lookup("ISO_14289_1", id.getClause(), id.getTestNumber()).title() == null) {
                untitled.add(id.getClause() + "-" + id.getTestNumber());
            }
        }
        assertEquals(new TreeSet<String>(), untitled);
        assertFalse(RuleTable.lookupOrFallback("ISO_14289_1", "99.9", 1).explanation().isBlank());
    }
}
