package app.ovra.engine.validation;

import app.ovra.engine.base.EngineException;
import java.io.IOException;
import java.io.InputStream;
import java.util.HashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.logging.Level;
import java.util.logging.Logger;
import org.verapdf.gf.foundry.VeraGreenfieldFoundryProvider;
import org.verapdf.pdfa.Foundries;
import org.verapdf.pdfa.VeraPDFFoundry;
import org.verapdf.pdfa.flavours.PDFAFlavour;
import org.verapdf.pdfa.validation.profiles.ProfileDirectory;
import org.verapdf.pdfa.validation.profiles.Rule;
import org.verapdf.pdfa.validation.profiles.RuleId;
import org.verapdf.pdfa.validation.profiles.ValidationProfile;
import org.verapdf.pdfa.validation.profiles.Variable;

/**
 * The veraPDF foundry and the three validation profiles, loaded once per worker on first use.
 *
 * <p>Loading a profile parses a large XML file (PDF/UA-2 has well over a thousand rules), so doing it per
 * request would dominate the validation time of small documents.
 */
public final class Profiles {
    /** Classpath resource of the WCAG 2.2 machine-checkable profile (CC BY 4.0, see its NOTICE file). */
    public static final String WCAG_RESOURCE = "/WCAG-2-2-Machine.xml";

    /** Present only when veraPDF's WCAG algorithms are on the class path; without it the SA* rules never run. */
    private static final String WCAG_MODEL_CLASS = "org.verapdf.gf.model.impl.sa.GFSAPDFDocument";

    /**
     * veraPDF logs a warning for every oddity of every file it parses; in a worker whose error output is kept
     * for failure messages that drowns the useful lines. Held here so the level setting is not garbage collected.
     */
    private static final Logger VERAPDF_LOG = Logger.getLogger("org.verapdf");

    private final VeraPDFFoundry foundry;
    private final ValidationProfile ua1;
    private final ValidationProfile ua2;
    private final ValidationProfile wcag22;
    private final boolean wcagModelPresent;

    private Profiles() throws EngineException {
        VERAPDF_LOG.setLevel(Level.SEVERE);
        VeraGreenfieldFoundryProvider.initialise();
        foundry = Foundries.defaultInstance();
        ProfileDirectory dir = org.verapdf.pdfa.validation.profiles.Profiles.getVeraProfileDirectory();
        ua1 = dir.getValidationProfileByFlavour(PDFAFlavour.PDFUA_1);
        ua2 = dir.getValidationProfileByFlavour(PDFAFlavour.PDFUA_2);
        wcagModelPresent = classPresent(WCAG_MODEL_CLASS);
        wcag22 = loadWcag(wcagModelPresent ? null : ua1);
    }

    private static final class Holder {
        private static final Object LOCK = new Object();
        private static volatile Profiles instance;
    }

    /** The shared instance; the first call initialises veraPDF. */
    public static Profiles get() throws EngineException {
        Profiles p = Holder.instance;
        if (p == null) {
            synchronized (Holder.LOCK) {
                p = Holder.instance;
                if (p == null) {
                    p = new Profiles();
                    Holder.instance = p;
                }
            }
        }
        return p;
    }

    /**
     * Loads the WCAG 2.2 machine profile. Its PDF/UA-1 rules on tables, lists, TOCs and headings are written
     * against veraPDF's WCAG semantic objects (SA*), which only exist with the WCAG algorithms module; when
     * {@code substitute} is given (the module is absent), those rules and the variables they use are taken from
     * that profile's structure-element (SE*) form of the same rule, so they are still evaluated.
     */
    private static ValidationProfile loadWcag(ValidationProfile substitute) throws EngineException {
        try (InputStream in = Profiles.class.getResourceAsStream(WCAG_RESOURCE)) {
            if (in == null) {
                throw new EngineException("The WCAG 2.2 validation profile is missing from the engine");
            }
            ValidationProfile raw = org.verapdf.pdfa.validation.profiles.Profiles.profileFromXml(in);
            // The file names its flavour "WCAG_2_2", which this library version does not know (it reads as
            // null); rebuild it under the machine-checkable WCAG 2.2 flavour so parser and validator agree.
            Set<Rule> rules = new LinkedHashSet<>(raw.getRules());
            Set<Variable> variables = new LinkedHashSet<>(raw.getVariables());
            if (substitute != null) {
                Map<String, Rule> seRules = new HashMap<>();
                for (Rule r : substitute.getRules()) {
                    seRules.put(ruleKey(r.getRuleId()), r);
                }
                Map<String, Variable> seVariables = new HashMap<>();
                for (Variable v : substitute.getVariables()) {
                    seVariables.put(v.getName(), v);
                }
                rules.clear();
                for (Rule r : raw.getRules()) {
                    Rule se = seRules.get(ruleKey(r.getRuleId()));
                    rules.add(isSemantic(r.getObject()) && se != null ? se : r);
                }
                variables.clear();
                for (Variable v : raw.getVariables()) {
                    Variable se = seVariables.get(v.getName());
                    variables.add(isSemantic(v.getObject()) && se != null ? se : v);
                }
            }
            return org.verapdf.pdfa.validation.profiles.Profiles.profileFromValues(PDFAFlavour.WCAG_2_2_MACHINE,
                    raw.getDetails(), raw.getHexSha1Digest(), rules, variables);
        } catch (IOException | jakarta.xml.bind.JAXBException e) {
            throw new EngineException("Failed to load the WCAG 2.2 validation profile: " + e.getMessage(), e);
        }
    }

    private static String ruleKey(RuleId id) {
        return id.getSpecification() + "|" + id.getClause() + "|" + id.getTestNumber();
    }

    private static boolean isSemantic(String object) {
        return object != null && object.startsWith("SA");
    }

    private static boolean classPresent(String name) {
        try {
            Class.forName(name, false, Profiles.class.getClassLoader());
            return true;
        } catch (ClassNotFoundException | LinkageError e) {
            return false;
        }
    }

    public VeraPDFFoundry foundry() {
        return foundry;
    }

    /** The profile for a normalised flavour ("ua1", "ua2" or "wcag22"). */
    public ValidationProfile profile(String flavour) throws EngineException {
        switch (Validation.normaliseFlavour(flavour)) {
            case "ua2":
                return ua2;
            case "wcag22":
                return wcag22;
            default:
                return ua1;
        }
    }

    /** All three profiles, in flavour order ua1, ua2, wcag22. */
    public List<ValidationProfile> all() {
        return List.of(ua1, ua2, wcag22);
    }

    /**
     * Whether veraPDF can evaluate the rule here. Rules on the WCAG semantic objects (SA*) need veraPDF's
     * WCAG algorithms module, which is not published for this library version; without it they are never
     * evaluated, so they are not counted as checked.
     */
    public boolean isEvaluable(Rule rule) {
        return wcagModelPresent || !isSemantic(rule.getObject());
    }
}
