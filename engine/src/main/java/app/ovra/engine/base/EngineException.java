package app.ovra.engine.base;

/** A failure whose message is meant for the user as it stands. */
public class EngineException extends Exception {
    public EngineException(String message) {
        super(message);
    }

    public EngineException(String message, Throwable cause) {
        super(message, cause);
    }
}
