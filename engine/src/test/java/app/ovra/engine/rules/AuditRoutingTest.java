package app.ovra.engine.rules;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.base.EngineVersions;
import app.ovra.engine.validation.Profiles;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeSet;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.verapdf.pdfa.validation.profiles.Rule;
import org.verapdf.pdfa.validation.profiles.RuleId;
import org.verapdf.pdfa.validation.profiles.ValidationProfile;

/**
 * The audit panel offers a button for each editor the rule table lists for a failing rule, so the table decides
 * where the user is sent. Each rule's how-to-fix text and its editors must agree: the card never says "open the
 * Tables tab" while its button opens another editor.
 */
class AuditRoutingTest {
    /** The words by which a how-to-fix text sends the user to each editor. */
    private static final Map<String, List<String>> PHRASES = Map.of(
            "tables", List.of("Tables tab", "Tables editor"),
            "alt-text", List.of("Alt-Text drawer"),
            "forms", List.of("Forms tab"),
            "metadata", List.of("Edit Metadata"),
            "reading-order", List.of("Reading Order editor"),
            "untagged", List.of("Highlight the untagged"));

    /** A capitalised name followed by tab, editor or drawer: a place in this application, unless it is a PDF editor. */
    private static final Pattern PLACE = Pattern.compile("\\b((?:[A-Z][\\w-]*\\s)+)(tab|editor|drawer)\\b");

    @Test
    void everyEditorNamedIsOneOfTheApplicationsEditors() throws Exception {
        assertEquals(new TreeSet<>(RuleTable.EDITORS), new TreeSet<>(PHRASES.keySet()));
        List<String> wrong = new ArrayList<>();
        for (Map.Entry<String, RuleTable.Entry> r : everyRuleEntry().entrySet()) {
            List<String> editors = r.getValue().editors();
            List<String> inOrder = new ArrayList<>(RuleTable.EDITORS);
            inOrder.retainAll(editors);
            if (!inOrder.equals(editors)) {
                wrong.add(r.getKey() + ": editors " + editors + " are not distinct editors in display order");
            }
        }
        assertEquals(List.of(), wrong);
    }

    @Test
    void theHowToFixTextNamesExactlyTheEditorsOfItsButtons() throws Exception {
        List<String> wrong = new ArrayList<>();
        for (Map.Entry<String, RuleTable.Entry> r : everyRuleEntry().entrySet()) {
            RuleTable.Entry e = r.getValue();
            List<String> named = new ArrayList<>();
            for (String editor : RuleTable.EDITORS) {
                if (PHRASES.get(editor).stream().anyMatch(e.howToFix()::contains)) {
                    named.add(editor);
                }
            }
            if (!named.equals(e.editors())) {
                wrong.add(r.getKey() + ": the text names " + named + ", the buttons open " + e.editors());
            }
            Matcher m = PLACE.matcher(e.howToFix());
            while (m.find()) {
                String place = m.group(1) + m.group(2);
                if (!place.endsWith("PDF editor")
                        && PHRASES.values().stream().flatMap(List::stream).noneMatch(place::endsWith)) {
                    wrong.add(r.getKey() + ": the text sends the user to \"" + place + "\", which no button opens");
                }
            }
        }
        assertEquals(List.of(), wrong);
        // The case that was wrong: table structure cards said "Tables tab" and opened the reading order.
        assertEquals(List.of("tables"), RuleTable.lookup("ISO_14289_1", "7.2", 15).editors());
    }

    @Test
    void everyVisualFixHasAnEditorToDoItIn() throws Exception {
        List<String> wrong = new ArrayList<>();
        for (Map.Entry<String, RuleTable.Entry> r : everyRuleEntry().entrySet()) {
            if (RuleTable.TIER2_VISUAL.equals(r.getValue().fixCategory()) && r.getValue().editors().isEmpty()) {
                wrong.add(r.getKey());
            }
        }
        assertEquals(List.of(), wrong);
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
