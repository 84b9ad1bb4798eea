package app.ovra.engine.validation;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Profile;
import java.io.IOException;
import java.io.InputStream;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.logging.Level;
import java.util.logging.Logger;
import org.verapdf.gf.foundry.VeraGreenfieldFoundryProvider;
import org.verapdf.pdfa.Foundries;
import org.verapdf.pdfa.VeraPDFFoundry;
import org.verapdf.pdfa.flavours.PDFAFlavour;
import org.verapdf.pdfa.validation.profiles.ProfileDirectory;
import org.verapdf.pdfa.validation.profiles.ValidationProfile;

/**
 * The veraPDF foundry and the three validation profiles, each loaded once per worker on its first use.
 *
 * <p>Loading a profile parses a large XML file (PDF/UA-2 has well over a thousand rules), so doing it per
 * request would dominate the validation time of small documents.
 */
public final class Profiles {
    /** Classpath resource of the WCAG 2.2 machine-checkable profile (CC BY 4.0, see its NOTICE file). */
    public static final String WCAG_RESOURCE = "/WCAG-2-2-Machine.xml";

    /**
     * veraPDF logs a warning for every oddity of every file it parses; in a worker whose error output is kept
     * for failure messages that drowns the useful lines. Held here so the level setting is not garbage collected.
     */
    private static final Logger VERAPDF_LOG = Logger.getLogger("org.verapdf");

    private final VeraPDFFoundry foundry;
    // Each profile is read on first use: a worker that only ever checks PDF/UA-1 never parses the other two.
    private final Lazy ua1 = new Lazy(() -> builtInProfile(pdfFlavour("ua1"),
            "org/verapdf/pdfa/validation/PDFUA-1.xml"));
    private final Lazy ua2 = new Lazy(() -> builtInProfile(pdfFlavour("ua2"),
            "org/verapdf/pdfa/validation/PDFUA-2-ISO32005.xml"));
    private final Lazy wcag22 = new Lazy(Profiles::loadWcag);

    private Profiles() {
        VERAPDF_LOG.setLevel(Level.SEVERE);
        VeraGreenfieldFoundryProvider.initialise();
        foundry = Foundries.defaultInstance();
    }

    private interface ProfileLoader {
        ValidationProfile load() throws EngineException;
    }

    /** A profile loaded once, on first use; a failed load is retried on the next use. */
    private static final class Lazy {
        private final ProfileLoader loader;
        private volatile ValidationProfile profile;

        Lazy(ProfileLoader loader) {
            this.loader = loader;
        }

        ValidationProfile get() throws EngineException {
            ValidationProfile p = profile;
            if (p == null) {
                synchronized (this) {
                    p = profile;
                    if (p == null) {
                        p = loader.load();
                        profile = p;
                    }
                }
            }
            return p;
        }
    }

    /**
     * A profile veraPDF ships, read from its own XML resource. veraPDF's profile directory would parse all fifteen
     * built-in profiles (about 5 MB of XML) on first use; the directory is the fallback should a resource move.
     */
    private static ValidationProfile builtInProfile(PDFAFlavour flavour, String resource) throws EngineException {
        try (InputStream in = ValidationProfile.class.getClassLoader().getResourceAsStream(resource)) {
            if (in != null) {
                ValidationProfile p = org.verapdf.pdfa.validation.profiles.Profiles.profileFromXml(in);
                if (p.getPDFAFlavour() == flavour) {
                    return p;
                }
            }
        } catch (IOException | jakarta.xml.bind.JAXBException e) {
            throw new EngineException("Failed to load the " + flavour + " validation profile: " + e.getMessage(), e);
        }
        ProfileDirectory dir = org.verapdf.pdfa.validation.profiles.Profiles.getVeraProfileDirectory();
        return dir.getValidationProfileByFlavour(flavour);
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
     * Loads the WCAG 2.2 machine profile. Its rules on veraPDF's WCAG semantic objects (SA*: tables, lists,
     * TOCs, headings, contrast, text size, link text, repeated characters) run on the WCAG validation model
     * bundled with the engine.
     */
    private static ValidationProfile loadWcag() throws EngineException {
        try (InputStream in = Profiles.class.getResourceAsStream(WCAG_RESOURCE)) {
            if (in == null) {
                throw new EngineException("The WCAG 2.2 validation profile is missing from the engine");
            }
            ValidationProfile raw = org.verapdf.pdfa.validation.profiles.Profiles.profileFromXml(in);
            // The file names its flavour "WCAG_2_2", which this library version does not know (it reads as
            // null); rebuild it under the machine-checkable WCAG 2.2 flavour so parser and validator agree.
            return org.verapdf.pdfa.validation.profiles.Profiles.profileFromValues(pdfFlavour("wcag22"),
                    raw.getDetails(), raw.getHexSha1Digest(), new LinkedHashSet<>(raw.getRules()),
                    new LinkedHashSet<>(raw.getVariables()));
        } catch (IOException | jakarta.xml.bind.JAXBException e) {
            throw new EngineException("Failed to load the WCAG 2.2 validation profile: " + e.getMessage(), e);
        }
    }

    public VeraPDFFoundry foundry() {
        return foundry;
    }

    /** The profile for a normalised flavour ("ua1", "ua2" or "wcag22"), loaded on its first use. */
    public ValidationProfile profile(String flavour) throws EngineException {
        return switch (Profile.of(flavour)) {
            case UA1 -> ua1.get();
            case UA2 -> ua2.get();
            case WCAG22 -> wcag22.get();
        };
    }

    /**
     * The PDF flavour a normalised flavour's profile checks, known without loading the profile: the parser is
     * opened with it while the profile may still be loading.
     */
    public static PDFAFlavour pdfFlavour(String flavour) throws EngineException {
        return switch (Profile.of(flavour)) {
            case UA1 -> PDFAFlavour.PDFUA_1;
            case UA2 -> PDFAFlavour.PDFUA_2;
            case WCAG22 -> PDFAFlavour.WCAG_2_2_MACHINE;
        };
    }

    /** All three profiles, in flavour order ua1, ua2, wcag22. */
    public List<ValidationProfile> all() throws EngineException {
        return List.of(ua1.get(), ua2.get(), wcag22.get());
    }
}
