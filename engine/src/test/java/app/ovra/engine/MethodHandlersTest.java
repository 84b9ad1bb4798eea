package app.ovra.engine;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.base.MethodHandler;
import com.tngtech.archunit.core.domain.Dependency;
import com.tngtech.archunit.core.domain.JavaClass;
import com.tngtech.archunit.core.domain.JavaClasses;
import com.tngtech.archunit.core.importer.ClassFileImporter;
import java.nio.file.Path;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;

/**
 * Each method handler only turns its request into calls of library classes and their results into its reply; what
 * two methods both do lives in a library class. So no class calls a handler, except the registry that serves them.
 * Read from the compiled classes, so that a call, a use of a type and a use of a nested type all count.
 */
class MethodHandlersTest {
    private static final JavaClasses MAIN = new ClassFileImporter().importPath(mainClasses());

    private static Path mainClasses() {
        try {
            return Path.of(MethodRegistry.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        } catch (java.net.URISyntaxException e) {
            throw new IllegalStateException(e);
        }
    }

    /** The top-level class a class is nested in (lambdas and anonymous classes included), or the class itself. */
    private static JavaClass topLevel(JavaClass c) {
        JavaClass t = c;
        while (t.getEnclosingClass().isPresent()) {
            t = t.getEnclosingClass().get();
        }
        return t;
    }

    /** A handler: it implements {@link MethodHandler}, or it is named like one. */
    private static boolean isHandler(JavaClass c) {
        JavaClass t = topLevel(c);
        return t.getPackageName().startsWith("app.ovra.engine")
                && (t.isAssignableTo(MethodHandler.class) && !t.isInterface() || t.getSimpleName().endsWith("Method"));
    }

    @Test
    void everyRegisteredHandlerIsSeenAsOne() {
        MethodRegistry registry = MethodRegistry.standard();
        Set<String> registered = registry.names().stream().map(n -> registry.find(n).getClass().getName())
                .collect(Collectors.toCollection(TreeSet::new));
        Set<String> handlers = MAIN.stream().filter(c -> isHandler(c) && c.getEnclosingClass().isEmpty()).map(JavaClass::getName)
                .collect(Collectors.toCollection(TreeSet::new));
        assertEquals(registered, handlers);
    }

    @Test
    void noClassButTheRegistryUsesAHandler() {
        assertTrue(MAIN.contain(MethodRegistry.class));
        List<String> uses = MAIN.stream()
                .filter(c -> !topLevel(c).isEquivalentTo(MethodRegistry.class))
                .flatMap(c -> c.getDirectDependenciesFromSelf().stream())
                .filter(d -> isHandler(d.getTargetClass())
                        && !topLevel(d.getTargetClass()).getName().equals(topLevel(d.getOriginClass()).getName()))
                .map(Dependency::getDescription)
                .sorted()
                .toList();
        assertTrue(uses.isEmpty(), "Move what these use into a library class of the handler's package:\n"
                + String.join("\n", uses));
    }
}
