package app.ovra.engine.rules;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.validation.Profiles;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.verapdf.pdfa.validation.profiles.Rule;
import org.verapdf.pdfa.validation.profiles.RuleId;
import org.verapdf.pdfa.validation.profiles.ValidationProfile;

class RuleTableTest {
    @Test
    void everyRuleOfTheThreeProfilesHasAnEntry() throws Exception {
        List<String> missing = new ArrayList<>();
        int rules = 0;
        for (ValidationProfile profile : Profiles.get().all()) {
            for (Rule rule : profile.getRules()) {
                RuleId id = rule.getRuleId();
                rules++;
                RuleTable.Entry e = RuleTable.lookup(id.getSpecification().name(), id.getClause(), id.getTestNumber());
                if (e == null) {
                    missing.add(id.getSpecification().name() + " " + id.getClause() + "-" + id.getTestNumber());
                    continue;
                }
                assertFalse(e.explanation().isBlank());
                assertFalse(e.howToFix().isBlank());
                assertTrue(e.title() != null || !rule.getDescription().isBlank());
            }
        }
        assertTrue(rules > 1900, "all three profiles were read: " + rules);
        assertEquals(List.of(), missing);
    }

    @Test
    void tier1KeysAreExactlyTheTier1EntriesAndAllExistInAProfile() throws Exception {
        Set<RuleTable.Key> tier1 = RuleTable.tier1Keys();
        assertFalse(tier1.isEmpty());
        Set<RuleTable.Key> inProfiles = new java.util.HashSet<>();
        for (ValidationProfile profile : Profiles.get().all()) {
            for (Rule rule : profile.getRules()) {
                RuleId id = rule.getRuleId();
                RuleTable.Key k = new RuleTable.Key(id.getSpecification().name(), id.getClause(), id.getTestNumber());
                inProfiles.add(k);
                RuleTable.Entry e = RuleTable.lookup(k.specification(), k.clause(), k.testNumber());
                assertEquals(tier1.contains(k), RuleTable.TIER1_AUTO.equals(e.fixCategory()), k.toString());
                assertEquals(tier1.contains(k), RuleTable.isTier1Auto(k.specification(), k.clause(), k.testNumber()));
            }
        }
        for (RuleTable.Key k : tier1) {
            assertTrue(inProfiles.contains(k), "tier 1 key of no profile rule: " + k);
        }
    }

    /** Codes the audit panel routes on; a wrong code sends the user to the wrong editor. */
    @ParameterizedTest
    @CsvSource({
        "ISO_14289_1, 5, 1, 06-002, tier1_auto",
        "ISO_14289_1, 6.2, 1, '', tier1_auto",
        "ISO_14289_1, 7.1, 3, 01-005, tier2_visual",
        "ISO_14289_1, 7.1, 8, 06-001, tier1_auto",
        "ISO_14289_1, 7.1, 9, 06-003, tier1_auto",
        "ISO_14289_1, 7.1, 10, 07-001, tier1_auto",
        "ISO_14289_1, 7.2, 34, 11-001, tier1_auto",
        "ISO_14289_1, 7.3, 1, 13-004, tier2_visual",
        "ISO_14289_1, 7.4.2, 1, 14-003, tier2_visual",
        "ISO_14289_1, 7.5, 1, 15-003, tier2_visual",
        "ISO_14289_1, 7.18.1, 3, 28-005, tier2_visual",
        "ISO_14289_1, 7.18.3, 1, 28-008, tier1_auto",
        "ISO_14289_1, 7.18.4, 1, 28-010, tier2_visual",
        "ISO_14289_1, 7.18.5, 1, 28-011, source_required",
        "ISO_14289_1, 7.21.4.1, 1, 31-009, source_required",
        "ISO_14289_1, 7.21.7, 1, 31-027, source_required",
        "ISO_14289_2, 8.4.4, 1, 11-001, tier1_auto",
        "ISO_14289_2, 8.2.5.28.2, 1, 13-004, tier2_visual",
        "ISO_32005, Table 5. Art-Art, 1, 09-002, tier2_visual",
        "WCAG_2_2, 1.4.3, 1, '', source_required",
    })
    void knownRulesRouteToTheRightPlace(String spec, String clause, int test, String code, String category) {
        RuleTable.Entry e = RuleTable.lookup(spec, clause, test);
        assertNotNull(e);
        assertEquals(code, e.matterhornCode());
        assertEquals(category, e.fixCategory());
    }

    @Test
    void unknownRulesFallBackToAVisualReview() {
        assertEquals(null, RuleTable.lookup("ISO_14289_1", "99.9", 1));
        RuleTable.Entry e = RuleTable.lookupOrFallback("ISO_14289_1", "99.9", 1);
        assertEquals("", e.matterhornCode());
        assertEquals(RuleTable.TIER2_VISUAL, e.fixCategory());
        assertFalse(RuleTable.isTier1Auto("ISO_14289_1", "99.9", 1));
    }
}
