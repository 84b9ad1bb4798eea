package app.ovra.engine.validation;

import java.lang.reflect.Field;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.mozilla.javascript.ScriptableObject;
import org.verapdf.pdfa.results.TestAssertion;
import org.verapdf.pdfa.validation.profiles.Rule;
import org.verapdf.pdfa.validation.profiles.RuleId;
import org.verapdf.pdfa.validation.profiles.ValidationProfile;
import org.verapdf.pdfa.validation.validators.BaseValidator;
import org.verapdf.pdfa.validation.validators.FlavourValidator;

/**
 * veraPDF's validator, which keeps only a few sample assertions per rule, plus an exact tally of where each
 * rule failed: by page when the failing object's context names its page, otherwise by the object number of
 * the innermost indirect object in the context (structure elements), to be placed on a page afterwards.
 *
 * <p>Keeping tallies instead of assertions bounds memory on large files while the per-page counts stay exact.
 */
final class RecordingValidator extends BaseValidator {
    private static final Pattern PAGE = Pattern.compile("pages\\[(\\d+)\\]");
    private static final Pattern OBJECT = Pattern.compile("\\((\\d+) (\\d+) obj[ )]");

    /**
     * Failures of one rule: 0-based page index -> count, object key -> count for page-less contexts, and the
     * Matterhorn conditions its failed checks hit where the rule tests several.
     */
    static final class Tally {
        final Map<Integer, Integer> pages = new HashMap<>();
        final Map<Long, Integer> objects = new HashMap<>();
        final Set<String> conditions = new TreeSet<>();
        int unplaced;
    }

    private final Map<RuleId, Tally> tallies = new HashMap<>();
    private final FailedConditions conditions = new FailedConditions();

    RecordingValidator(ValidationProfile profile, int samplesPerRule) {
        super(profile, samplesPerRule, false, true, false);
    }

    Map<RuleId, Tally> tallies() {
        return tallies;
    }

    /**
     * Also forgets the last model object checked. veraPDF's script scope keeps it as the variable "obj", and Rhino's
     * per-thread context keeps a reference to the scope, so without this the whole parsed document stays on the
     * heap until the next validation on this thread.
     */
    @Override
    public void close() {
        super.close();
        ScriptableObject scope = scope();
        if (scope != null) {
            scope.delete(SCRIPT_OBJECT);
        }
    }

    /** veraPDF's name for the object under test in its rule scripts. */
    static final String SCRIPT_OBJECT = "obj";

    /** The validator's script scope, or null where this veraPDF version keeps it elsewhere. */
    ScriptableObject scope() {
        try {
            Field f = BaseValidator.class.getDeclaredField("scope");
            f.setAccessible(true);
            return f.get(this) instanceof ScriptableObject s ? s : null;
        } catch (ReflectiveOperationException | RuntimeException e) {
            return null;
        }
    }

    @Override
    protected void processAssertionResult(FlavourValidator flavourValidator, boolean passed, String locationContext,
            Rule rule, org.verapdf.model.baselayer.Object object) {
        boolean counted = !passed && !abortProcessing;
        super.processAssertionResult(flavourValidator, passed, locationContext, rule, object);
        List<String> hit = abortProcessing ? List.of()
                : conditions.of(rule.getRuleId(), passed, locationContext, object);
        if (counted) {
            record(rule.getRuleId(), locationContext).conditions.addAll(hit);
        }
    }

    private Tally record(RuleId id, String context) {
        Tally t = tallies.computeIfAbsent(id, k -> new Tally());
        Integer page = pageIndexOf(context);
        if (page != null) {
            t.pages.merge(page, 1, Integer::sum);
            return t;
        }
        Long key = lastObjectKey(context);
        if (key != null) {
            t.objects.merge(key, 1, Integer::sum);
        } else {
            t.unplaced++;
        }
        return t;
    }

    /** The 0-based page index named in a validator context, or null. */
    static Integer pageIndexOf(String context) {
        if (context == null) {
            return null;
        }
        Matcher m = PAGE.matcher(context);
        if (!m.find()) {
            return null;
        }
        try {
            return Integer.valueOf(m.group(1));
        } catch (NumberFormatException e) {
            return null;
        }
    }

    /** The innermost "(n g obj ...)" of a context as an object key (number << 16 | generation), or null. */
    static Long lastObjectKey(String context) {
        if (context == null) {
            return null;
        }
        Matcher m = OBJECT.matcher(context);
        Long key = null;
        while (m.find()) {
            try {
                long num = Long.parseLong(m.group(1));
                long gen = Long.parseLong(m.group(2));
                if (gen <= 0xFFFF) {
                    key = (num << 16) | gen;
                }
            } catch (NumberFormatException e) {
                // an absurdly long number: leave the previous key
            }
        }
        return key;
    }

    /** The context a check names, or null. */
    static String contextOf(TestAssertion a) {
        return a.getLocation() == null ? null : repeatable(a.getLocation().getContext());
    }

    private static final Pattern GLYPH_FONT_HASH =
            Pattern.compile("(?<glyph>usedGlyphs\\[\\d+\\]\\(\\S+ \\S+ -?\\d+ -?\\d+ )-?\\d+");

    /**
     * veraPDF names a used glyph by its font, code, rendering mode, marked content and the identity hash of the font
     * object it read, which differs from one analysis of a file to the next. The hash is written as 0 so that two
     * records of one file are the same.
     */
    static String repeatable(String context) {
        return context == null || !context.contains("usedGlyphs[") ? context
                : GLYPH_FONT_HASH.matcher(context).replaceAll("${glyph}0");
    }
}
